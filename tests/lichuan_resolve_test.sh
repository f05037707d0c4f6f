#!/usr/bin/env bash
# End to end: lichuan-resolve against the demo site on 127.0.0.1.
# usage: lichuan_resolve_test.sh LICHUAN_RESOLVE DEMO_SITE
set -u
resolve=$1 demo=$2
source "$(dirname "$0")/support/end_to_end.sh"

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}

start_site 0
run "$origin/down_10894615.html"
check "resolves the demo chain" "0 $origin/files/lichuan-demo.txt" "$code $out"
check "says nothing on success" "" "$err"

run --trace --timeout 5 "$origin/down_10894615.html"
check "trace exit" 0 "$code"
check "trace shows three hops" 3 "$(grep -c '^hop [123]: ' <<<"$err")"
check "trace names hop 2's link" 1 "$(grep -c "^hop 1: $origin/down_10894615.html ([0-9]* bytes): link /soft/10894615.html$" <<<"$err")"

run "$origin/soft/10894615.html"
check "wrong page: exit 1" 1 "$code"
check "wrong page: one line naming the hop" 1 \
  "$(grep -c "^lichuan-resolve: nothing resolved: hop 1: $origin/soft/10894615.html ([0-9]* bytes): " <<<"$err")"
check "wrong page: only one line" 1 "$(wc -l <<<"$err")"
check "wrong page: the missing marker" "start marker missing" "${err##*: }"

start_site 0; closed_origin=$origin; kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null
run "$closed_origin/down_10894615.html"
check "refused: exit 1" 1 "$code"
check "refused: fetch failure on stderr" 1 "$(grep -c '^lichuan-resolve: nothing resolved: hop 1: .*: fetch failed: ' <<<"$err")"
check "refused: nothing on stdout" "" "$out"

start_site 0 --final-link "http://127.0.0.1/下载/文件 1.zip"
run "$origin/down_10894615.html"
check "Chinese link printed as UTF-8" "0 http://127.0.0.1/下载/文件 1.zip" "$code $out"

start_site 0 --final-link ""
run "$origin/down_10894615.html"
check "empty final link: exit 1" 1 "$code"
check "empty final link: reason" "empty link" "${err##*: }"

run; check "no address: usage error" 2 "$code"
check "usage line" 1 "$(grep -c '^usage: lichuan-resolve' <<<"$err")"
run --bogus "$origin/"; check "unknown option" 2 "$code"
run --timeout -1 "$origin/"; check "bad timeout" 2 "$code"
run a b; check "two addresses" 2 "$code"
run --version; check "version" "0 lichuan-resolve 5.2" "$code $out"
run --help; check "help" 0 "$code"

finish
