#!/usr/bin/env bash
# End to end: what a daily check of a catalogue uses, against demo sites on
# 127.0.0.1: --check-file, --journal, --junit and --markdown.
# usage: lichuan_resolve_daily_test.sh LICHUAN_RESOLVE DEMO_SITE SCHEMA_DIR
set -u
resolve=$1 demo=$2 schemas=${3:-}
source "$(dirname "$0")/../testing/end_to_end.sh"

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}
json_field() {  # json_field EXPRESSION: evaluates EXPRESSION on each JSON line of $out as r
  python3 -c 'import json,sys
for line in sys.stdin:
    r = json.loads(line); print('"$1"')' <<<"$out"
}

# --check-file: a file that is there, one missing (404) and a page where the
# file should be ("soft 404"), each at the end of a demo chain.
start_site 0; good=$origin
start_site 0 --final-link "$good/files/missing.zip"; missing=$origin
start_site 0 --final-link "$good/down_10894615.html"; page=$origin
run --check-file "$good/down_10894615.html"
check "one address, file there: the address alone" "0 $good/files/lichuan-demo.txt" "$code $out"
run --check-file "$missing/down_10894615.html"
check "one address, no file: exit 1 and the reason" "1 lichuan-resolve: nothing resolved: $good/files/missing.zip: file: HTTP 404" \
  "$code $err"
check "one address, no file: nothing on stdout" "" "$out"

run --check-file "$good/down_10894615.html" "$missing/down_10894615.html" "$page/down_10894615.html" "$good/soft/10894615.html"
check "catalogue: six fields each, the address kept, the reason in field 3" \
  "1 $good/down_10894615.html	$good/files/lichuan-demo.txt		91	text/plain	lichuan-demo.txt
$missing/down_10894615.html	$good/files/missing.zip	file: HTTP 404			missing.zip
$page/down_10894615.html	$good/down_10894615.html	file: a text/html page, not a file	712	text/html	down_10894615.html
$good/soft/10894615.html		hop 1: start marker missing			" "$code $(sed 's/; nearest: .*\t\t\t$/\t\t\t/' <<<"$out")"
check "catalogue: file failures counted by kind in the summary" "lichuan-resolve: 1 resolved, 3 failed
  file: HTTP 404: 1
  file: a text/html page, not a file: 1
  hop 1: start marker missing: 1" "$(head -1 <<<"$err"; tail -n +2 <<<"$err" | LC_ALL=C sort)"
run --check-file --json "$good/down_10894615.html" "$missing/down_10894615.html"
check "--json: the file object, the download kept, hop null" '[{"status": 200, "size": 91, "type": "text/plain", "name": "lichuan-demo.txt", "address": "'"$good"'/files/lichuan-demo.txt"}, "'"$good"'/files/lichuan-demo.txt", null, null]
[{"status": 404, "size": null, "type": null, "name": "missing.zip", "address": "'"$good"'/files/missing.zip"}, "'"$good"'/files/missing.zip", null, "file: HTTP 404"]' \
  "$(json_field 'json.dumps([r["file"], r["download"], r["hop"], r["reason"]])')"
run --json "$good/down_10894615.html"
check "without --check-file: no file field" "False" "$(json_field '"file" in r')"

finish
