#!/usr/bin/env bash
# End to end: what a daily check of a catalogue uses, against demo sites on
# 127.0.0.1: --check-file, --journal, --junit and --markdown.
# usage: lichuan_resolve_daily_test.sh LICHUAN_RESOLVE DEMO_SITE SCHEMA_DIR
set -u
resolve=$1 demo=$2 schemas=${3:-}
source "$(dirname "$0")/../support/end_to_end.sh"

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

# A new user's first daily check, on the demo site of several chains: every
# chain ends at a file the site serves.
start_site 0 --chains 8 --catalogue "$work/demo-catalogue"
run -a "$work/demo-catalogue" --check-file --quiet
check "the demo site's chains all pass --check-file" "0 8" "$code $(grep -c $'\t'"$origin/files/lichuan-demo" <<<"$out")"
run --check-file --json "$good/down_10894615.html" "$missing/down_10894615.html"
check "--json: the file object, the download kept, hop null" '[{"status": 200, "size": 91, "type": "text/plain", "name": "lichuan-demo.txt", "address": "'"$good"'/files/lichuan-demo.txt"}, "'"$good"'/files/lichuan-demo.txt", null, null]
[{"status": 404, "size": null, "type": null, "name": "missing.zip", "address": "'"$good"'/files/missing.zip"}, "'"$good"'/files/missing.zip", null, "file: HTTP 404"]' \
  "$(json_field 'json.dumps([r["file"], r["download"], r["hop"], r["reason"]])')"
run --json "$good/down_10894615.html"
check "without --check-file: no file field" "False" "$(json_field '"file" in r')"

# --journal. Pages of www.site.example come through a proxy whose log shows
# every request made; 127.0.0.1 is reached directly.
python3 "$(dirname "$0")/../support/forwarding_proxy.py" "$good" "$work/proxy.log" "$work/proxy.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/proxy.port ]] && break; sleep 0.05; done
export http_proxy="http://127.0.0.1:$(cat "$work/proxy.port")" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
requests() { local n; n=$(wc -l <"$work/proxy.log" 2>/dev/null || echo 0); : >"$work/proxy.log"; echo "$n"; }
start_site 0 --delay 30000; hanging=$origin
{ for i in 1 2 3 4; do echo "http://www.site.example/down_10894615.html#$i"; done
  echo "$hanging/down_10894615.html"
  for i in 5 6 7 8; do echo "http://www.site.example/down_10894615.html#$i"; done; } >"$work/catalogue"
journal=$work/journal.jsonl
"$resolve" -a "$work/catalogue" -j 4 --journal "$journal" >"$work/first.out" 2>"$work/first.err" & running=$!
# Each good address is in the journal once it is done, those after the
# hanging one too, though their records wait for it.
for _ in $(seq 400); do [[ $(wc -l 2>/dev/null <"$journal") -ge 8 ]] && break; sleep 0.05; done
# A second run while the first holds the journal is refused.
run -a "$work/catalogue" --journal "$journal"
check "a second run on a journal in use: exit 2 and why" "2 lichuan-resolve: --journal $journal: another run is using it" "$code $err"
kill -INT "$running"; wait "$running"; code=$?
check "SIGINT: exit 130, four records" "130 4" "$code $(wc -l <"$work/first.out")"
check "SIGINT: every line of the journal whole, each with the time it finished" 8 \
  "$(grep -c '^{"address":"http://www.site.example/down_10894615.html#[1-8]",.*,"finished":"20[0-9-]*T[0-9:]*Z"}$' "$journal")"
: >"$work/proxy.log"
run -a "$work/catalogue" --journal "$journal" --timeout 1 --retries 0
check "resumed: only what was left is fetched" 0 "$(requests)"
check "resumed: every record in its place" "http://www.site.example/down_10894615.html#4	$good/files/lichuan-demo.txt
$hanging/down_10894615.html		hop 1: fetch failed: Operation timed out after # milliseconds with # bytes received
http://www.site.example/down_10894615.html#5	$good/files/lichuan-demo.txt" "$(sed -n 4,6p <<<"$out" | sed 's/[0-9][0-9]* \(milliseconds\|bytes\)/# \1/g')"
check "resumed: the summary counts what came from the journal" "lichuan-resolve: 8 resolved (8 from the journal), 1 failed" \
  "$(head -1 <<<"$err")"
run -a "$work/catalogue" --journal "$journal" --timeout 1 --retries 0 --json
check "--json: marked as from the journal, as written there" "8 8" \
  "$(grep -c '"finished":"[^"]*","from_journal":true}$' <<<"$out") $(json_field 'r.get("from_journal", False)' | grep -c True)"
check "a failure is always checked again" "$hanging/down_10894615.html None" \
  "$(json_field 'r["address"], r.get("from_journal")' | grep -v True | tr -d "(),'")"
: >"$work/proxy.log"
run -a "$work/catalogue" --journal "$journal" --timeout 1 --retries 0 --max-age 0
check "--max-age 0: everything fetched again" 24 "$(requests)"
# A stop in the middle of a write leaves a torn last line: skipped, said
# once, and the next line starts on a line of its own.
printf '%s' '{"address":"http://www.site.example/down_10894615.html#1","download":"http://x/' >>"$journal"
run -a "$work/catalogue" --journal "$journal" --timeout 1 --retries 0
check "a torn last line: skipped and said once" "1 lichuan-resolve: --journal $journal: 1 torn or unreadable lines skipped" \
  "$code $(head -1 <<<"$err")"
check "a torn last line: the run goes on" "lichuan-resolve: 8 resolved (8 from the journal), 1 failed" "$(sed -n 2p <<<"$err")"
check "a torn last line: ended, the next record on its own line" "1" \
  "$(grep -c '^{"address":"'"$hanging"'/down_10894615.html",.*"finished":"[^"]*"}$' <(tail -n 1 "$journal"))"
run -a "$work/catalogue" --journal /dev/full --retries 0 --timeout 1
check "a journal on a full disk stops the run" "1 lichuan-resolve: cannot write the journal /dev/full: No space left on device" \
  "$code $(grep journal <<<"$err")"

# Lines another program wrote, or wrote otherwise, each for an address of
# its own: another layout is used; a line dated ahead, or one holding what
# no fresh record holds, is set aside and its address checked again; none
# makes its address fail.
crafted=http://www.site.example/down_10894615.html
python3 - "$journal" "$work/crafted.jsonl" "$crafted" <<'PY'
import json, sys, time
template = next(json.loads(l) for l in reversed(open(sys.argv[1], encoding="utf-8").read().splitlines())
                if l.startswith("{") and l.endswith("}") and json.loads(l)["reason"] is None)
now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
def line(case, **changes):
    record = dict(template, address=sys.argv[3] + "#" + case, finished=now)
    record.update(changes)
    return record
with open(sys.argv[2], "w", encoding="utf-8", newline="") as out:
    out.write(json.dumps(line("crlf-spaced")) + "\r\n")
    out.write(json.dumps(dict(line("key-after-finished"), note="by hand"), separators=(",", ":")) + "\n")
    # json.dumps escapes control characters: these go in raw.
    out.write(json.dumps(line("escape-bell", hops=[dict(h, charset="\x1b[2J\x07") for h in template["hops"]]))
              .replace("\\u001b", "\x1b").replace("\\u0007", "\x07") + "\n")
    out.write(json.dumps(line("download-null", download=None)) + "\n")
    out.write(json.dumps(line("in-2099", finished="2099-01-01T00:00:00Z")) + "\n")
    out.write(json.dumps(line("javascript", download="javascript:alert(1)")) + "\n")
PY
for case in crlf-spaced key-after-finished escape-bell download-null in-2099 javascript; do echo "$crafted#$case"; done >"$work/crafted"
: >"$work/proxy.log"
run -a "$work/crafted" --journal "$work/crafted.jsonl" --json --timeout 5
check "foreign and crafted lines: each address once, none failed" "0 lichuan-resolve: 6 resolved (3 from the journal), 0 failed" \
  "$code $(tail -n 1 <<<"$err")"
check "foreign and crafted lines: those set aside said once" \
  "lichuan-resolve: --journal $work/crafted.jsonl: 3 lines dated ahead of the clock or holding what no fresh record holds; their addresses are checked again" \
  "$(head -n 1 <<<"$err")"
check "foreign and crafted lines: what was set aside is fetched again" "9" "$(requests)"
check "foreign and crafted lines: from the journal as fresh records print" \
  "crlf-spaced True
key-after-finished True
escape-bell True
download-null None $good/files/lichuan-demo.txt
in-2099 None $good/files/lichuan-demo.txt
javascript None $good/files/lichuan-demo.txt" \
  "$(json_field 'r["address"].split("#")[1], r.get("from_journal"), r["download"] if not r.get("from_journal") else ""' | tr -d "(),'" | sed 's/ $//')"
check "foreign and crafted lines: one line each, nothing raw a terminal acts on" "6 0" \
  "$(wc -l <<<"$out") $(LC_ALL=C grep -c $'[\x01-\x1f\x7f]' <<<"$out")"
check "foreign and crafted lines: printed as this program writes them, no spaces between the tokens" "0" \
  "$(grep -c -e '": ' -e ', "' <<<"$out")"
run -a "$work/crafted" --journal "$work/crafted.jsonl" --json
check "foreign and crafted lines: the lines written for them are used next time" \
  "0 lichuan-resolve: 6 resolved (6 from the journal), 0 failed 0" "$code $(tail -n 1 <<<"$err") $(requests)"

# --junit and --markdown: addresses holding what XML and Markdown treat as
# markup, a control character among them (a refused line), and a stop.
weird="$good/soft/10894615.html#<a href=\"x\">&amp;'|\`\`tick\`"
printf '%s\n' "$good/down_10894615.html" "$weird" "$good/soft/10894615.html" "$good/x"$'\x01'"y.html" \
  "$missing/down_10894615.html" >"$work/reported"
run -a "$work/reported" --check-file --junit "$work/junit.xml" --markdown "$work/summary.md"
check "reports: exit status as always" 1 "$code"
if command -v xmllint >/dev/null; then
  check "JUnit: valid against the schema" "$work/junit.xml validates" \
    "$(xmllint --noout --schema "$schemas/junit.xsd" "$work/junit.xml" 2>&1)"
else
  echo "SKIP JUnit against the schema: xmllint is not installed"
fi
check "JUnit: the suite's counts" '<testsuite name="lichuan-resolve" tests="5" failures="4" errors="0" skipped="0" time="#">' \
  "$(sed -n 2p "$work/junit.xml" | sed 's/time="[0-9.]*"/time="#"/')"
check "JUnit: names and reasons read back as they were" "$good/down_10894615.html|127.0.0.1|
$weird|127.0.0.1|hop 1: start marker missing
$good/soft/10894615.html|127.0.0.1|hop 1: start marker missing
$good/x�y.html|127.0.0.1|input: the address holds a control character
$missing/down_10894615.html|127.0.0.1|file: HTTP 404" "$(python3 -c '
import sys, xml.etree.ElementTree as tree
for case in tree.parse(sys.argv[1]).getroot():
    failure = case.find("failure")
    print(case.get("name"), case.get("classname"), "" if failure is None else failure.get("message").split(";")[0], sep="|")' "$work/junit.xml")"
check "Markdown: the totals" "| 1 | 4 | 0 | 0 |" "$(sed -n 5p "$work/summary.md")"
check "Markdown: every address a code span, a backtick in it too" \
  "| \`hop 1: start marker missing\` | 2 | \`\`\` $(sed 's/|/\\|/g' <<<"$weird") \`\`\`, \`$good/soft/10894615.html\` |" \
  "$(grep -F '| `hop 1: start marker missing`' "$work/summary.md")"
"$resolve" -a "$work/catalogue" --junit "$work/junit.xml" --markdown "$work/summary.md" >"$work/out" 2>"$work/err" &
running=$!
for _ in $(seq 400); do grep -q 'down_10894615.html#4' "$work/out" 2>/dev/null && break; sleep 0.05; done
sleep 0.5; kill -TERM "$running"; wait "$running"
check "stopped: the reports say what was not done" '5 <testsuite name="lichuan-resolve" tests="9" failures="0" errors="0" skipped="5" time="#">' \
  "$(grep -c '<skipped message="not done: the run was stopped"/>' "$work/junit.xml") $(sed -n 2p "$work/junit.xml" | sed 's/time="[0-9.]*"/time="#"/')"
check "stopped: the Markdown totals" "| 4 | 0 | 0 | 5 |" "$(sed -n 5p "$work/summary.md")"
unset http_proxy

# Characters that reorder or break what is shown around them, in a file's
# name (Content-Disposition) and in refused lines: escaped in the records,
# --json, --trace and the Markdown report ("invoice<U+202E>piz.exe" shown
# raw reads "invoiceexe.zip").
python3 - "$work/files.port" <<'PY' &
import http.server, os, sys
class Files(http.server.BaseHTTPRequestHandler):
    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", "3")
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''invoice%E2%80%AEpiz.exe")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
open(sys.argv[1] + ".tmp", "w").write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do [[ -s $work/files.port ]] && break; sleep 0.05; done
files="http://127.0.0.1:$(cat "$work/files.port")"
start_site 0 --final-link "$files/invoice.zip"; named=$origin
rlo=$'\xe2\x80\xae' lri=$'\xe2\x81\xa6' ls=$'\xe2\x80\xa8'
printf '%s\n' "$named/down_10894615.html" "$good/soft/10894615.html#${lri}x${ls}y" "not an address${rlo}" \
  >"$work/directions"
raw() { LC_ALL=C grep -c -e "$rlo" -e "$lri" -e "$ls" "$@" | awk -F: '{n += $NF} END {print n}'; }
run -a "$work/directions" --check-file --trace --markdown "$work/directions.md"
check "direction controls: escaped in the records" "$named/down_10894615.html	$files/invoice.zip		3	application/zip	invoice\u202epiz.exe
$good/soft/10894615.html#\u2066x\u2028y		input: the address holds a character the code page cannot hold, or is not UTF-8			
not an address\u202e		input: not an http or https address			" "$out"
check "direction controls: none raw in the records, the trace and the report" "0 0 0" \
  "$(raw "$work/out") $(raw "$work/err") $(raw "$work/directions.md")"
check "direction controls: escaped in --trace and the report" "yes yes" \
  "$(grep -qF ': invoice\u202epiz.exe' "$work/err" && echo yes) $(grep -qF '#\u2066x\u2028y' "$work/directions.md" && echo yes)"
run -a "$work/directions" --check-file --json
check "direction controls: \\u escapes in --json" "0 invoice${rlo}piz.exe" \
  "$(raw "$work/out") $(json_field '(r.get("file") or {}).get("name")' | head -n 1)"

finish
