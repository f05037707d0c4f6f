#!/usr/bin/env bash
# The cost of many distinct hosts: catalogues of 5,000 to 50,000 addresses
# whose every page is on a host no other page uses, with shared connections
# (--per-host 4 < -j 16) and each worker's own (--per-host 16), each without
# and with --rate 0.001, which no request ever waits for when every host is
# new. Prints wall and CPU time per address beside the smallest catalogue's,
# the median of three rounds; asserts nothing.
# usage: hosts_scaling.sh LICHUAN_RESOLVE ADDRESSES CHAINS_DIR WORK_DIR [COUNT...]
# ADDRESSES and CHAINS_DIR as lichuan-demo-site --write-chains writes them.
#
# nginx answers on three ports of every address of 127.0.0.0/8 (loopback
# only, refusing any other peer); each page links to the next on another
# port of the address it was asked on, so an address's three pages come
# from three hosts no other address uses.
set -euo pipefail
resolve=$1 addresses=$2 chains=$3 work=$4
shift 4
counts=("${@:-5000 20000 50000}")
read -ra counts <<<"${counts[*]}"

first_port=28634
hosts=$work/hosts
mkdir -p "$hosts/tmp" "$hosts/logs"
# nginx's workers run as an unprivileged user and must read the pages.
chmod 755 "$work" "$hosts"
ln -sfn "$(realpath "$chains")" "$hosts/chains"
sed "s/FIRST_PORT/$first_port/g; s/SECOND_PORT/$((first_port + 1))/g; s/THIRD_PORT/$((first_port + 2))/g" \
  "$(dirname "$0")/hosts_nginx.conf" >"$hosts/nginx.conf"
nginx -p "$hosts/" -c "$hosts/nginx.conf" -e stderr 2>"$hosts/log" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null || true' EXIT

for count in "${counts[@]}"; do
  python3 - "$addresses" "$count" "$first_port" >"$work/distinct-$count.txt" <<'PY'
import sys
paths = [line.strip().split("/", 3)[3] for line in open(sys.argv[1])]
count, port = int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    print(f"http://127.{1 + i // 65536}.{i // 256 % 256}.{i % 256}:{port}/{paths[i % len(paths)]}")
PY
done
for _ in $(seq 100); do curl -sf -o /dev/null "$(head -n 1 "$work/distinct-${counts[0]}.txt")" && break; sleep 0.05; done
# Another server on the port would answer in its place.
kill -0 "$nginx_pid" 2>/dev/null || { echo "nginx did not start: $(cat "$hosts/log")" >&2; exit 1; }

: >"$work/distinct.tsv"
# Three rounds, every command once in each, so that what else the machine
# does falls on all of them alike; the median round of each is shown.
for round in 1 2 3; do
  for mode in "shared 4" "own 16"; do
    for rate in "" "--rate 0.001"; do
      for count in "${counts[@]}"; do
        # shellcheck disable=SC2086  # $rate is two words or none
        /usr/bin/time -f '%e %U %S' -o "$work/distinct.time" \
          "$resolve" -a "$work/distinct-$count.txt" -j 16 --per-host "${mode#* }" $rate --quiet \
          >"$work/distinct.out" 2>/dev/null || true
        read -r wall user system < <(tail -n 1 "$work/distinct.time")
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "${mode% *}" "${rate:-none}" "$count" "$wall" \
          "$(bc -l <<<"$user + $system")" "$(grep -c $'\thttp' "$work/distinct.out" || true)" >>"$work/distinct.tsv"
      done
    done
  done
done

python3 - "$work/distinct.tsv" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m, r, c, s, cpu, resolved = line.rstrip("\n").split("\t")
    runs.setdefault((m, r, int(c)), []).append((float(s), float(cpu), resolved))
# The median round of each command by wall time, with its CPU time and count.
rows = {key: sorted(values)[len(values) // 2] for key, values in runs.items()}
wall = {key: row[0] for key, row in rows.items()}
smallest = min(c for _, _, c in rows)
print(f"(the median of {min(len(v) for v in runs.values())} rounds)")
print(f"{'connections':12} {'--rate':7} {'addresses':>9} {'resolved':>9} {'wall s':>7} {'CPU s':>7}"
      f" {'ms/address':>10} {'x ' + format(smallest, ','):>8} {'x no rate':>9}")
for (m, r, c), (s, cpu, resolved) in rows.items():
    flat = s / c / (wall[(m, r, smallest)] / smallest)
    against = s / wall[(m, "none", c)]
    print(f"{m:12} {r.replace('--rate ', ''):7} {c:9} {resolved:>9} {s:7.1f} {cpu:7.1f}"
          f" {s / c * 1e3:10.3f} {flat:8.2f} {against:9.2f}")
worst_flat = max(s / c / (wall[(m, r, smallest)] / smallest) for (m, r, c), s in wall.items())
worst_rate = max(wall[(m, "--rate 0.001", c)] / wall[(m, "none", c)] for (m, r, c) in wall if r == "none")
print(f"goals: time per address at the largest catalogue at most 1.3 x that at {smallest:,} (worst {worst_flat:.2f});"
      f" --rate at most 1.1 x the run without it (worst {worst_rate:.2f})")
PY
