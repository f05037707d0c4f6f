#!/usr/bin/env bash
# The daily check's cost on the catalogue of chains bench/run.sh serves:
# --check-file beside resolution alone, a second run with --journal beside
# the first, and reading a journal of 1,000,000 lines. Prints figures;
# asserts nothing.
# usage: daily_check.sh LICHUAN_RESOLVE ADDRESSES CHAINS_DIR WORK_DIR
set -euo pipefail
resolve=$1 addresses=$2 chains=$3 work=$4

# The files the chains lead to, as sparse files of 1 MiB: a HEAD of each
# tells its size without reading it.
python3 - "$addresses" "$chains/files" <<'PY'
import os, re, sys
os.makedirs(sys.argv[2], exist_ok=True)
for line in open(sys.argv[1]):
    with open(os.path.join(sys.argv[2], re.search(r"down_(\d+)\.html", line).group(1) + ".zip"), "wb") as f:
        f.truncate(1 << 20)
PY

hyperfine -N --warmup 1 --runs 3 --export-json "$work/daily.json" \
  -n "resolution alone" "$resolve -a $addresses -j 32 --per-host 32 --quiet" \
  -n "with --check-file" "$resolve -a $addresses -j 32 --per-host 32 --quiet --check-file" >/dev/null
python3 - "$work/daily.json" <<'PY'
import json, sys
rows = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
alone, checked = rows["resolution alone"], rows["with --check-file"]
print(f"resolution alone, -j 32:   {alone:6.2f} s")
print(f"with --check-file, -j 32:  {checked:6.2f} s, {checked / alone:.2f} x (goal: at most 1.3 x)")
PY
"$resolve" -a "$addresses" -j 32 --per-host 32 --quiet --check-file --trace 2>&1 >/dev/null |
  grep -c '^file: .* 1 request): ' | awk '{printf "files decided by one request: %d of %d\n", $1, '"$(wc -l <"$addresses")"'}'

# A first run writing the journal, then a second on it: median of three pairs.
for _ in 1 2 3; do
  rm -f "$work/journal.jsonl"
  start=$(date +%s.%N)
  "$resolve" -a "$addresses" -j 32 --per-host 32 --quiet --check-file --journal "$work/journal.jsonl" >/dev/null
  middle=$(date +%s.%N)
  "$resolve" -a "$addresses" -j 32 --per-host 32 --quiet --check-file --journal "$work/journal.jsonl" >/dev/null
  end=$(date +%s.%N)
  echo "$start $middle $end"
done | awk '{print $2 - $1, $3 - $2}' | sort -n -k1 | sed -n 2p |
  awk '{printf "with --journal: first run %.2f s, second run %.3f s, %.3f x (goal: at most 0.05 x)\n", $1, $2, $2 / $1}'

# 1,000,000 lines: the catalogue's journal lines a hundred times over, as a
# hundred daily runs leave them (10,000 distinct addresses); and the same
# number of lines over 100,000 distinct addresses.
python3 - "$work/journal.jsonl" "$work" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
with open(sys.argv[2] + "/journal-10k.jsonl", "w", encoding="utf-8") as out:
    for day in range(100):
        for line in lines:
            out.write(line + "\n")
with open(sys.argv[2] + "/journal-100k.jsonl", "w", encoding="utf-8") as out:
    for copy in range(10):
        for day in range(10):
            for line in lines:
                out.write(line.replace('.html","download"', f'.html#{copy}","download"', 1) + "\n")
PY
: >"$work/journal-empty.jsonl"
: >"$work/no-addresses.txt"
load() {  # load JOURNAL: median seconds and peak KiB of a run on no addresses, over 3 runs
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/load" "$resolve" -a "$work/no-addresses.txt" --journal "$1" --quiet
    tail -n 1 "$work/load"
  done | sort -n | sed -n 2p
}
read -r empty_s empty_kib <<<"$(load "$work/journal-empty.jsonl")"
for distinct in 10k 100k; do
  file=$work/journal-$distinct.jsonl
  read -r seconds kib <<<"$(load "$file")"
  printf 'journal of %d lines (%d MiB), %s distinct addresses: read in %.2f s, peak %.1f MiB (%.1f MiB above an empty journal)\n' \
    "$(wc -l <"$file")" "$(($(stat -c %s "$file") >> 20))" "$distinct" "$(bc -l <<<"$seconds - $empty_s")" \
    "$(bc -l <<<"$kib/1024")" "$(bc -l <<<"($kib-$empty_kib)/1024")"
done
