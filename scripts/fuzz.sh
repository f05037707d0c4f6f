#!/usr/bin/env bash
# Builds the libFuzzer targets under ASan/UBSan and runs each for a bounded
# time (FUZZ_SECONDS, default 60) from the seed corpus in fuzz/corpus. A
# disagreement with the model or a sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in text_operations resolver; do
  work=build/fuzz/corpus-$target
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s"
  # Crash and leak reproducers are written beside the logs, never in the tree.
  build/fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/$target-" \
    "$work" "fuzz/corpus/$target" 2>"build/fuzz/$target.log" ||
    { tail -n 40 "build/fuzz/$target.log"; echo "fuzzing $target failed"; exit 1; }
  grep -E '^(Done|stat::number_of_executed_units)' "build/fuzz/$target.log" || true
done
