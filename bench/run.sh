#!/usr/bin/env bash
# Measures, in one run: text search throughput beside glibc memmem, the time
# to resolve the demo chain over loopback beside curl, Python and shell
# peers, and peak memory on large pages. Prints figures; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
need=(hyperfine python3 curl time bc libbenchmark-dev)
if dpkg-query -W -f='${db:Status-Status}\n' "${need[@]}" 2>&1 | grep -qv '^installed$'; then
  apt-get update && apt-get install -y --no-install-recommends "${need[@]}"
fi
bash scripts/install-packages.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
work=$(mktemp -d)
sites=()
cleanup() { for pid in "${sites[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

start_site() {  # start_site ARGS...: sets $origin
  local log=$work/site.${#sites[@]}
  build/linux/lichuan-demo-site "$@" 0 >"$log" 2>&1 &
  sites+=($!)
  for _ in $(seq 200); do grep -q listening "$log" && break; sleep 0.05; done
  origin=$(sed -n 's|.*listening on \(http://127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$log")
}

echo "== Text search (TextBetween beside memmem on the same buffer)"
build/linux/bench/text_search_benchmark --benchmark_format=json --benchmark_min_time=0.5 >"$work/search.json" 2>/dev/null
python3 - "$work/search.json" <<'PY'
import json, sys
rows = {b["name"].split("/")[-1]: b["bytes_per_second"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
for page in ("realistic_1MB", "adversarial_30MB", "near_miss_30MB"):
    base = rows[page]
    print(f"{page:18} memmem {base/1e9:7.2f} GB/s")
    for case in ("ignore_case", "case_sensitive"):
        speed = rows[f"{page}_{case}"]
        print(f"{page:18} TextBetween {case:15} {speed/1e9:7.2f} GB/s  = {speed/base:4.2f} x memmem")
PY

echo
echo "== End to end: the demo chain over loopback (median of 60 runs)"
start_site
# The interpreter itself, not a version manager's wrapper script around it.
python=$(python3 -c 'import sys; print(sys.executable)')
u1=$origin/down_10894615.html u2=$origin/soft/10894615.html u3=$origin/dl/10894615.html
hyperfine -N --warmup 5 --runs 60 --export-json "$work/e2e.json" \
  -n lichuan-resolve "build/linux/lichuan-resolve $u1" \
  -n "curl, 3 pages in one process (floor)" "curl -s -o /dev/null $u1 -o /dev/null $u2 -o /dev/null $u3" \
  -n "python3 urllib" "$python bench/peers/resolve_urllib.py $u1" \
  -n "curl | sed pipeline" "bash bench/peers/resolve_curl_sed.sh $u1" >/dev/null
python3 - "$work/e2e.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours = results[0]["median"]
for r in results:
    print(f"{r['command']:38} median {r['median']*1e3:7.2f} ms   {r['median']/ours:5.2f} x lichuan-resolve")
PY

echo
echo "== Peak resident memory of lichuan-resolve"
# The demo chain's pages are under 1 KiB: its peak is the program's own
# baseline (libraries, TLS set-up), which the larger pages add to.
baseline=
for pad in 0 1000000 33000000; do
  start_site --pad "$pad"
  size=$(curl -s -o /dev/null -w '%{size_download}' "$origin/down_10894615.html")
  peak=$(/usr/bin/time -f %M build/linux/lichuan-resolve "$origin/down_10894615.html" 2>&1 >/dev/null | tail -n 1)
  if [[ -z $baseline ]]; then
    baseline=$peak
    printf 'three pages under 1 KiB:          peak %6.1f MiB (baseline)\n' "$(bc -l <<<"$peak/1024")"
  else
    printf 'three pages of %6.2f MiB each: peak %6.1f MiB, %.1f x the page above the baseline\n' \
      "$(bc -l <<<"$size/1048576")" "$(bc -l <<<"$peak/1024")" "$(bc -l <<<"($peak-$baseline)*1024/$size")"
  fi
done
