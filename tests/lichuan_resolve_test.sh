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

start_site 0; demo_origin=$origin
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
run --version; check "version" "0 lichuan-resolve 5.2" "$code $out"
run --help; check "help" 0 "$code"
for bad in -j --per-host; do
  for value in 0 -1 x 1025 ""; do run "$bad" "$value" "$origin/"; check "$bad '$value': usage error" 2 "$code"; done
done
run -a "$work/missing" ; check "unreadable address file: usage error" 2 "$code"
run -a - "$origin/"; check "-a and ADDRESS together: usage error" 2 "$code"

# --timeout: any positive number, honoured as at least 1 ms; anything else is
# a usage error.
for value in 0 0.0 -1 -0.5 nan inf -inf abc "" 1e 0x10 " 5" 5s; do
  run --timeout "$value" "$origin/down_10894615.html"
  check "--timeout '$value': usage error" "2 " "$code $out"
done
run --timeout 100000 "$demo_origin/down_10894615.html"
check "--timeout 100000 accepted" "0 $demo_origin/files/lichuan-demo.txt" "$code $out"
start_site 0 --delay 3000; slow_origin=$origin
started=$SECONDS
run --timeout 0.0004 "$slow_origin/down_10894615.html"
check "--timeout 0.0004: times out instead of waiting" "1 yes" "$code $([[ $((SECONDS - started)) -lt 3 ]] && echo yes)"
check "--timeout 0.0004: the reason" 1 "$(grep -c '^lichuan-resolve: nothing resolved: hop 1: .*: fetch failed: .*[Tt]imed out' <<<"$err")"

# A final link that is no download address is refused like an empty one.
for link in "javascript:alert(1)" "file:///etc/passwd" '\\host\share\x.exe' "http://" "ftp:/x"; do
  start_site 0 --final-link "$link"
  run "$origin/down_10894615.html"
  check "final link '$link': exit 1, nothing on stdout" "1 " "$code $out"
  check "final link '$link': the reason" 1 "$(grep -c '^lichuan-resolve: nothing resolved: hop 3: .*: not a download address: ' <<<"$err")"
done

# Control characters never reach the terminal raw: not from links, not from
# hop addresses, not from the address as typed.
hostile=$'http://127.0.0.1/a\e]0;owned\a\e[31mred\r\nsecond\tline'
start_site 0 --final-link "$hostile"; hostile_origin=$origin
run --trace "$hostile_origin/down_10894615.html"
check "control characters in the final link: exit 1" "1 " "$code $out"
check "control characters in the final link: escaped in the trace and the reason" 2 \
  "$(grep -cF 'link http://127.0.0.1/a\x1b]0;owned\x07\x1b[31mred\r\nsecond\tline' <<<"$err")"
check "control characters in the final link: four lines on stderr" 4 "$(wc -l <<<"$err")"
check "no raw control character on stderr" 0 "$(tr -d '\n' <"$work/err" | LC_ALL=C grep -c '[[:cntrl:]]')"
run $'http://127.0.0.1:1/\e[2J\rx'
check "control characters in the typed address: escaped" \
  'lichuan-resolve: nothing resolved: hop 1: http://127.0.0.1:1/\x1b[2J\rx: fetch failed: the address holds a control character' \
  "$err"

# What the code page cannot hold is refused, never sent with a "?" instead.
run "$origin/1😀x"
check "address the code page cannot hold: exit 1, nothing on stdout" "1 " "$code $out"
check "address the code page cannot hold: the reason" 1 \
  "$(grep -c "^lichuan-resolve: nothing resolved: the address holds a character the code page cannot hold" <<<"$err")"
run "$origin/下载/down_10894615.html"
check "Chinese in the address is not refused" 1 "$(grep -c 'start marker missing$' <<<"$err")"

finish
