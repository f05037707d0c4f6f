#!/usr/bin/env bash
# Signed marker tables: the daily fetch when nothing changed (bytes and time
# of the conditional request and its 304), and the window's click on a
# changed site with a table waiting beside the plain click (from the GTK
# test, which times both).
# usage: marker_updates.sh BUILD_DIR WORK_DIR (sourced by bench/run.sh, or run alone)
set -euo pipefail
build=$1 work=$2
resolve=$build/tests/lichuan-resolve-channel keys=$build/tests/markers_keys port=28612
mkdir -p "$work/markers-served"
{
  printf 'version\t2\nexpires\t2099-01-01T00:00:00Z\nsite\t127.0.0.1:28613\n'
  "$build/lichuan-resolve" --print-markers | grep $'^[123]\t'
} >"$work/markers-served/hop_markers.txt"
openssl dgst -sha256 -sign "$keys/maintainer.key" -out "$work/markers-served/hop_markers.txt.sig" \
  "$work/markers-served/hop_markers.txt"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/markers-served" "$port" >"$work/markers-server.log" 2>&1 &
server=$!
for _ in $(seq 200); do grep -q 'Serving HTTP' "$work/markers-server.log" && break; sleep 0.05; done
export XDG_STATE_HOME=$work/markers-state
"$resolve" --update-markers 2>/dev/null
# The same conditional request the program sends, by curl, for its bytes.
since=$(sed -n 's/^last-modified\t//p' "$XDG_STATE_HOME/lichuan/hop_markers.validators")
read -r sent received status < <(curl -s -o /dev/null -H "If-Modified-Since: $since" \
  -w '%{size_request} %{size_header} %{http_code}\n' "http://127.0.0.1:$port/hop_markers.txt")
times=()
for _ in $(seq 21); do
  start=$(date +%s%N)
  "$resolve" --update-markers 2>/dev/null
  times+=($((($(date +%s%N) - start) / 1000)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 11p)
kill "$server"; wait "$server" 2>/dev/null || true
echo "daily fetch, nothing changed: HTTP $status, $sent bytes sent, $received bytes received (headers, no body);" \
  "--update-markers $((median / 1000)).$(printf '%03d' $((median % 1000))) ms (median of 21, process start included)"
ctest --test-dir "$build" -R gtk_markers_end_to_end -V 2>/dev/null | sed -n 's/.*\(click to first launch: .*\)/\1/p'
