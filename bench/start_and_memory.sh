# Two sections of bench/run.sh (sourced, not run): the start-up of one
# resolution beside curl, and peak memory over a catalogue of a million
# addresses. Each prints its figures, its goals and whether they were met.

# wall_seconds OUT COMMAND...: the mean wall time of 40 runs of COMMAND, in
# seconds, appended to OUT. perf stat where it works, else hyperfine.
wall_seconds() {
  local out=$1
  shift
  if perf stat -e instructions true >/dev/null 2>&1; then
    perf stat -r 40 -o "$out.perf" -- "$@" >/dev/null 2>&1
    awk '/seconds time elapsed/ {print $1}' "$out.perf" >>"$out"
  else
    hyperfine -N --warmup 3 --runs 40 --export-json "$out.json" "$*" >/dev/null
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$out.json" >>"$out"
  fi
}

# startup_section RESOLVE ORIGIN WORK: one resolution of the demo chain on
# ORIGIN beside one curl process fetching the same three pages, and beside
# --version. What the three fetches themselves cost is taken from curl:
# fetching the pages less reading file:///dev/null (the same process,
# libraries and set-up, nothing over the network). Three rounds, the
# commands in turn, the median round of each.
startup_section() {
  local resolve=$1 origin=$2 work=$3/startup
  local u1=$origin/down_10894615.html u2=$origin/soft/10894615.html u3=$origin/dl/10894615.html
  mkdir -p "$work"
  "$resolve" "$u1" >/dev/null || { echo "lichuan-resolve did not resolve $u1" >&2; return 1; }
  local tool=hyperfine
  perf stat -e instructions true >/dev/null 2>&1 && tool="perf stat -r 40"
  for _ in 1 2 3; do
    wall_seconds "$work/resolve" "$resolve" "$u1"
    wall_seconds "$work/curl" curl -s -o /dev/null "$u1" -o /dev/null "$u2" -o /dev/null "$u3"
    wall_seconds "$work/version" "$resolve" --version
    wall_seconds "$work/curl-none" curl -s -o /dev/null file:///dev/null
  done
  python3 - "$work" "$tool" <<'PY'
import statistics, sys
work, tool = sys.argv[1], sys.argv[2]
ms = {name: 1e3 * statistics.median(float(line) for line in open(f"{work}/{name}"))
      for name in ("resolve", "curl", "version", "curl-none")}
print(f"(mean wall time of 40 runs by {tool}, median of three rounds)")
print(f"lichuan-resolve, the demo chain               {ms['resolve']:7.2f} ms")
print(f"curl, the same 3 pages in one process          {ms['curl']:7.2f} ms")
print(f"lichuan-resolve --version                      {ms['version']:7.2f} ms")
print(f"curl reading file:///dev/null (no fetch)       {ms['curl-none']:7.2f} ms")
ratio = ms["resolve"] / ms["curl"]
beyond, fetches = ms["resolve"] - ms["version"], ms["curl"] - ms["curl-none"]
met = lambda ok: "met" if ok else "NOT met"
print(f"goal: the resolution at most 0.8 x curl: {ratio:.2f} x, {met(ratio <= 0.8)}")
print(f"goal: the resolution beyond --version ({beyond:.2f} ms) at most the three fetches themselves"
      f" ({fetches:.2f} ms, curl's pages beyond its file:///dev/null): {met(beyond <= fetches)}")
PY
}

# memory_million_section RESOLVE ADDRESSES WORK: peak resident memory of
# lichuan-resolve -j 32 over the first 1,000 addresses of ADDRESSES and over
# a million, ADDRESSES repeated (read from a pipe, never held in a file).
memory_million_section() {
  local resolve=$1 addresses=$2 work=$3
  local lines
  lines=$(wc -l <"$addresses")
  head -n 1000 "$addresses" >"$work/memory-1k.txt"
  /usr/bin/time -f %M -o "$work/peak-1k" "$resolve" -a "$work/memory-1k.txt" -j 32 --per-host 32 --quiet \
    >/dev/null 2>&1 || true
  local started=$SECONDS
  for _ in $(seq $(((1000000 + lines - 1) / lines))); do cat "$addresses"; done | head -n 1000000 |
    { /usr/bin/time -f %M -o "$work/peak-1m" "$resolve" -a - -j 32 --per-host 32 --quiet 2>/dev/null || true; } |
    wc -l >"$work/records-1m" || true
  local small large
  small=$(tail -n 1 "$work/peak-1k") large=$(tail -n 1 "$work/peak-1m")
  printf '    1,000 addresses: peak %6.1f MiB\n' "$(bc -l <<<"$small/1024")"
  printf '1,000,000 addresses: peak %6.1f MiB (%d records in %d s)\n' "$(bc -l <<<"$large/1024")" \
    "$(cat "$work/records-1m")" $((SECONDS - started))
  local ratio
  ratio=$(bc -l <<<"$large/$small")
  printf 'goal: 1,000,000 within 1.1 x of 1,000: %.3f x, %s\n' "$ratio" \
    "$( (($(bc -l <<<"$ratio <= 1.1"))) && echo met || echo "NOT met")"
}
