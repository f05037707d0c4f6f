#!/usr/bin/env bash
# Measures, in one run: text search throughput beside glibc memmem, the time
# to resolve the demo chain over loopback beside curl, Python and shell
# peers, peak memory on large pages, and a catalogue of 10,000 chains
# served by nginx beside curl --parallel, an aiohttp resolver and xargs,
# and the daily check's options on that catalogue.
# Prints figures; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh bench
cmake --preset linux >/dev/null
cmake --build --preset linux
source tests/support/demo_site.sh
source tests/support/process_sampling.sh
source bench/start_and_memory.sh
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

start_site() {  # start_site ARGS...: a demo site on a free port; sets $origin
  start_demo_site "$work/site.${#pids[@]}" build/linux/lichuan-demo-site 0 "$@"
  pids+=("$demo_site_pid")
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
echo "== Page conversion to CP936 (in place as the fetch does it, 32 MiB of each kind of content and the"
echo "   realistic 1 MB listing page; glibc iconv and ICU converting the same bytes to GBK beside it)"
build/linux/bench/page_conversion_benchmark --benchmark_format=json --benchmark_min_time=1 >"$work/conversion.json" 2>/dev/null
python3 - "$work/conversion.json" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, _, peer = b["name"].partition("/")
    rows.setdefault(name, {})[peer or "ours"] = b
print(f"{'':28} {'MB/s':>8} {'out/in':>7} {'iconv':>8} {'ICU':>8}")
for name, r in rows.items():
    ours = r["ours"]
    peer = lambda p: f"{r[p]['bytes_per_second']/1e6:8.0f}" if p in r else f"{'-':>8}"
    print(f"{name:28} {ours['bytes_per_second']/1e6:8.0f} {ours['out_per_in']:7.2f} {peer('iconv')} {peer('icu')}")
speed = {name: r["ours"]["bytes_per_second"] for name, r in rows.items()}
realistic = min(speed["realistic_1MB_gbk"], speed["realistic_1MB_utf8"])
others = {n: v for n, v in speed.items() if n != "ascii" and not n.startswith("realistic")}
slowest = min(others, key=others.get)
print(f"goals: ascii {speed['ascii']/1e9:.2f} GB/s (>= 2), realistic page {realistic/1e9:.2f} GB/s (>= 1),"
      f" slowest other {slowest} {others[slowest]/1e6:.0f} MB/s (>= 150)")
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
echo "== Start-up: one resolution of the demo chain beside one curl process fetching the same three pages"
startup_section build/linux/lichuan-resolve "$origin" "$work"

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

echo
echo "== A catalogue of 10,000 three-page chains served by nginx on 127.0.0.1"
# nginx's ports, fixed because its configuration names them: the second logs
# when it served each request.
nginx_port=28620 timed_port=28621
chains=10000
site=$work/nginx
mkdir -p "$site/tmp" "$site/logs"
# nginx's workers run as an unprivileged user and must read the pages.
chmod 755 "$work" "$site"
build/linux/lichuan-demo-site --write-chains "$site/chains" "$chains" "http://127.0.0.1:$nginx_port"
sed "s/LISTEN_PORT/$nginx_port/; s/TIMED_PORT/$timed_port/" bench/nginx.conf >"$site/nginx.conf"
nginx -p "$site/" -c "$site/nginx.conf" -e stderr 2>"$site/log" &
nginx_pid=$!
pids+=("$nginx_pid")
addresses=$site/chains/addresses.txt
for _ in $(seq 100); do curl -sf -o /dev/null "$(head -n 1 "$addresses")" && break; sleep 0.05; done
# Another server on the port would answer in its place.
kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start: $(cat "$site/log")" >&2; exit 1; }
# The floor fetches the same 30,000 pages, known in advance.
sed 's|\(.*\)/down_\(.*\)\.html|\1/down_\2.html\n\1/soft/\2.html\n\1/dl/\2.html|' "$addresses" |
  awk '{print "url = \"" $0 "\"\noutput = \"/dev/null\""}' >"$work/floor.curl"
head -n 500 "$addresses" >"$work/addresses-500.txt"
python=/usr/bin/python3  # Debian's, with python3-aiohttp
resolve=build/linux/lichuan-resolve

nginx_cpu() {  # CPU seconds nginx's workers have used so far
  local ticks=0 pid
  for pid in $(ps -o pid= --ppid "$nginx_pid"); do
    ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$ticks $(getconf CLK_TCK)" | awk '{print $1 / $2}'
}

cpu_before=$(nginx_cpu)
hyperfine -N --warmup 1 --runs 3 --export-json "$work/catalogue.json" \
  -n "lichuan-resolve -j 1" "$resolve -a $addresses -j 1 --per-host 1 --quiet" \
  -n "lichuan-resolve -j 4" "$resolve -a $addresses -j 4 --per-host 4 --quiet" \
  -n "lichuan-resolve -j 8" "$resolve -a $addresses -j 8 --per-host 8 --quiet" \
  -n "lichuan-resolve -j 32" "$resolve -a $addresses -j 32 --per-host 32 --quiet" \
  -n "lichuan-resolve -j 128" "$resolve -a $addresses -j 128 --per-host 128 --quiet" \
  -n "curl --parallel-max 32 (floor)" "curl -s --parallel --parallel-max 32 -K $work/floor.curl" >/dev/null
cpu_after=$(nginx_cpu)
hyperfine -N --runs 2 --export-json "$work/aiohttp.json" \
  -n "python3 asyncio + aiohttp, 32 at once" "$python bench/peers/resolve_aiohttp.py $addresses 32" >/dev/null
hyperfine -N --runs 1 --export-json "$work/xargs.json" \
  -n "xargs -P 32 lichuan-resolve (500 addresses)" "xargs -P 32 -n 1 -a $work/addresses-500.txt $resolve" >/dev/null
"$python" - "$work" "$chains" "$cpu_before" "$cpu_after" <<'PY'
import json, sys
work, chains, cpu_before, cpu_after = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rows = []
for name, pages in (("catalogue", 3 * chains), ("aiohttp", 3 * chains), ("xargs", 3 * 500)):
    for r in json.load(open(f"{work}/{name}.json"))["results"]:
        rows.append((r["command"], pages, r["median"], sum(r["times"])))
rate = {command: pages / median for command, pages, median, _ in rows}
ours, floor = rate["lichuan-resolve -j 32"], rate["curl --parallel-max 32 (floor)"]
print(f"{'':46} {'median':>8} {'pages/s':>9} {'-j 32 is':>9}")
for command, pages, median, _ in rows:
    print(f"{command:46} {median:7.2f}s {pages / median:9.0f} {ours / (pages / median):8.2f}x")
served = 3 * chains * 6 * 4  # six commands, each a warm-up and three runs
busy = cpu_after - cpu_before
print(f"nginx served {served} pages on {busy:.2f} CPU seconds: {served / busy:,.0f} pages per CPU second,"
      f" {served / busy / floor:.1f}x the floor's rate")
print(f"goals: -j 32 vs floor {ours / floor:.2f} (>= 0.8), vs aiohttp {ours / rate['python3 asyncio + aiohttp, 32 at once']:.1f}"
      f" (>= 3), vs xargs {ours / rate['xargs -P 32 lichuan-resolve (500 addresses)']:.1f} (>= 5)")
PY

echo
echo "== Suggesting markers from two --write-pages archives (hop 2's class renamed), median of 5"
# The archives: the catalogue's pages before the change, and after it with
# the changed chains served in the same place.
head -n 1000 "$addresses" >"$work/addresses-1k.txt"
for count in 1k 10k; do
  list=$addresses; [[ $count == 1k ]] && list=$work/addresses-1k.txt
  "$resolve" -a "$list" -j 32 --per-host 32 --quiet --write-pages "$work/pages-good-$count" >/dev/null
done
mv "$site/chains" "$site/chains-good"
build/linux/lichuan-demo-site --template class --write-chains "$site/chains" "$chains" "http://127.0.0.1:$nginx_port"
chmod -R a+rX "$site/chains"
for count in 1k 10k; do
  list=$addresses; [[ $count == 1k ]] && list=$work/addresses-1k.txt
  "$resolve" -a "$list" -j 32 --per-host 32 --quiet --write-pages "$work/pages-new-$count" >/dev/null || true
done
rm -rf "$site/chains"
mv "$site/chains-good" "$site/chains"
hyperfine -N --runs 5 --export-json "$work/suggest.json" \
  -n "1,000 addresses" "$resolve --suggest-markers $work/pages-good-1k $work/pages-new-1k" \
  -n "10,000 addresses" "$resolve --suggest-markers $work/pages-good-10k $work/pages-new-10k" >/dev/null
"$python" - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
def size(directory):
    return sum(os.path.getsize(os.path.join(directory, f)) for f in os.listdir(directory))
results = json.load(open(f"{work}/suggest.json"))["results"]
for r, count in zip(results, ("1k", "10k")):
    pages = size(f"{work}/pages-good-{count}") + size(f"{work}/pages-new-{count}")
    cpu = r["user"] + r["system"]
    print(f"{r['command']:18} {r['median']:6.2f}s (CPU {cpu:5.2f}s)  archives {pages / 1e6:6.1f} MB"
          f"  {pages / 1e6 / r['median']:6.1f} MB/s")
print(f"goal: 10,000 addresses under 5 s: {results[1]['median']:.2f} s")
PY
/usr/bin/time -f '%M' -o "$work/suggest-10k.kib" \
  "$resolve" --suggest-markers "$work/pages-good-10k" "$work/pages-new-10k" >/dev/null 2>&1 || true
mkdir -p "$work/archives-100k"
"$python" bench/marker_archives.py 10000 100000 "$work/archives-100k"
/usr/bin/time -f '%e %M' -o "$work/suggest-100k.time" \
  "$resolve" --suggest-markers "$work/archives-100k/good" "$work/archives-100k/new" >/dev/null 2>&1 || true
read -r seconds kib <"$work/suggest-100k.time"
echo "peak memory: the demo chains $(( $(cat "$work/suggest-10k.kib") / 1024 )) MiB; 10,000 addresses of" \
  "100 KB pages (2 GB read) $(( kib / 1024 )) MiB in $seconds s (goal: under 100 MiB)"
rm -rf "$work/archives-100k"

echo
echo "== The daily check on the 10,000 chains: --check-file, --journal, a journal of 1,000,000 lines"
bash bench/daily_check.sh "$resolve" "$addresses" "$site/chains" "$work"

echo
echo "== Peak resident memory of lichuan-resolve -j 32: 1,000 addresses against 100,000"
head -n 1000 "$addresses" >"$work/addresses-1k.txt"
# 100,000 addresses: the 10,000 chains, ten times over.
for _ in $(seq 10); do cat "$addresses"; done >"$work/addresses-100k.txt"
for count in 1k 100k; do
  peak=$(/usr/bin/time -f %M "$resolve" -a "$work/addresses-$count.txt" -j 32 --per-host 32 --quiet 2>&1 >/dev/null | tail -n 1)
  printf '%5s addresses: peak %6.1f MiB\n' "$count" "$(bc -l <<<"$peak/1024")"
  eval "peak_$count=$peak"
done
printf 'ratio 100k / 1k: %.3f (goal: within 10 %%)\n' "$(bc -l <<<"$peak_100k/$peak_1k")"

echo
echo "== Peak resident memory of lichuan-resolve -j 32: 1,000 addresses against 1,000,000"
memory_million_section "$resolve" "$addresses" "$work"

echo
echo "== Signed marker tables: the daily fetch when nothing changed; a click with a table waiting"
bash bench/marker_updates.sh build/linux "$work"

echo
echo "== Peak resident memory of lichuan-resolve on a 32 MiB page of each charset"
# Each page is a first hop without its marker: the run fetches it, converts
# it and searches it, then stops. The tiny page gives the baseline.
"$python" bench/charset_pages.py "$site/chains/charsets" >"$work/charset-pages.txt"
baseline=
while read -r name size; do
  record=$(/usr/bin/time -f %M -o "$work/peak" "$resolve" --json --quiet "http://127.0.0.1:$nginx_port/charsets/$name.html" || true)
  peak=$(tail -n 1 "$work/peak")
  converted=$("$python" -c 'import json, sys; print(json.loads(sys.argv[1])["hops"][0]["length"])' "$record")
  if [[ -z $baseline ]]; then
    baseline=$peak
    printf '%-22s peak %6.1f MiB (baseline)\n' "$name" "$(bc -l <<<"$peak/1024")"
    continue
  fi
  largest=$((size > converted ? size : converted))
  printf '%-22s %6.2f MiB sent, %6.2f MiB converted: peak %6.1f MiB, %.2f x the larger above the baseline\n' \
    "$name" "$(bc -l <<<"$size/1048576")" "$(bc -l <<<"$converted/1048576")" "$(bc -l <<<"$peak/1024")" \
    "$(bc -l <<<"($peak-$baseline)*1024/$largest")"
done <"$work/charset-pages.txt"

echo
echo "== A host that never answers among good ones: 200 good addresses, 40 on the silent host"
# The silent host accepts connections and never answers. The time counted is
# from the start until nginx served the last good page (its access log), the
# same catalogue without the silent host beside it.
"$python" -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(256)
print(s.getsockname()[1], flush=True); time.sleep(1e6)' >"$work/silent-port" & pids+=($!)
for _ in $(seq 100); do [[ -s $work/silent-port ]] && break; sleep 0.05; done
silent=http://127.0.0.1:$(cat "$work/silent-port")
head -n 200 "$addresses" | sed "s|:$nginx_port/|:$timed_port/|" >"$work/good-200.txt"
awk -v silent="$silent" '{print} NR % 5 == 0 {print silent "/down_" NR ".html"}' "$work/good-200.txt" >"$work/with-silent.txt"
good_done() {  # good_done FILE: seconds from the start until the last good page was served, median of 3
  local runs=() log=$site/logs/timed.log started running
  for _ in 1 2 3; do
    : >"$log"
    started=$(date +%s.%N)
    "$resolve" -a "$1" -j 8 --per-host 2 --timeout 3 --quiet >/dev/null 2>&1 & running=$!
    # Until nginx has served the 600 pages of the 200 good addresses; what
    # the silent host still holds is of no interest.
    for _ in $(seq 6000); do [[ $(wc -l <"$log") -ge 600 ]] && break; sleep 0.02; done
    kill "$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
    runs+=("$(tail -n 1 "$log" | awk -v s="$started" '{printf "%.3f", $1 - s}')")
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
alone=$(good_done "$work/good-200.txt")
among=$(good_done "$work/with-silent.txt")
printf 'good addresses alone:              %6.3f s until the last good page\n' "$alone"
printf 'with 40 on a silent host among them: %6.3f s, %.2f x (goal: at most 1.5 x)\n' "$among" "$(bc -l <<<"$among/$alone")"

echo
echo "== 30,000 addresses over 5,000 hosts, -j 32 --per-host 2: peak threads, descriptors and memory"
"$python" tests/support/many_ports_site.py "$site/chains" 5000 >"$work/ports" & pids+=($!)
# After the sections above, the server once took over a minute to open its
# 5,000 ports, and the run ended there without a word: it is waited for
# while it lives, up to 5 minutes, and the section skipped with a message.
for _ in $(seq 3000); do
  grep -q ready "$work/ports" && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q ready "$work/ports"; then
  echo "skipped: the 5,000 ports were not open after 5 minutes (many_ports_site.py)"
else
grep -v ready "$work/ports" >"$work/port-list"
"$python" - "$addresses" "$work/port-list" >"$work/hosts-5000.txt" <<'PY'
import sys
paths = [line.strip().split("/", 3)[3] for line in open(sys.argv[1])]
ports = [line.strip() for line in open(sys.argv[2])]
for i in range(30000):
    print(f"http://127.0.0.1:{ports[i % len(ports)]}/{paths[i % len(paths)]}")
PY
/usr/bin/time -f %M -o "$work/peak-5000" "$resolve" -a "$work/hosts-5000.txt" -j 32 --per-host 2 --quiet \
  >"$work/out-5000" 2>/dev/null & running=$!
sleep 0.05
resolver=$(pgrep -P "$running" -x lichuan-resolve || echo "$running")
sample_process_peaks "$resolver" 0.02
wait "$running" || true
printf '%d of 30000 resolved; peak %d threads, %d descriptors, %.1f MiB\n' \
  "$(grep -c $'\thttp' "$work/out-5000")" "$peak_threads" "$peak_descriptors" "$(bc -l <<<"$(tail -n 1 "$work/peak-5000")/1024")"
fi
kill "${pids[-1]}" 2>/dev/null || true

echo
echo "== Distinct hosts: 5,000, 20,000 and 50,000 addresses, every page on a host of its own, -j 16"
bash bench/hosts_scaling.sh "$resolve" "$addresses" "$site/chains" "$work"
