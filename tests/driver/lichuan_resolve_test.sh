#!/usr/bin/env bash
# End to end: lichuan-resolve against the demo site on 127.0.0.1.
# usage: lichuan_resolve_test.sh LICHUAN_RESOLVE DEMO_SITE
set -u
resolve=$1 demo=$2
source "$(dirname "$0")/../support/end_to_end.sh"
source "$(dirname "$0")/../support/process_sampling.sh"
export PATH=/usr/sbin:/sbin:$PATH  # mount

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}

start_site 0; demo_origin=$origin
run "$origin/down_10894615.html"
check "resolves the demo chain" "0 $origin/files/lichuan-demo.txt" "$code $out"
check "says nothing on success" "" "$err"
run " $origin/down_10894615.html "$'\t\r\n'
check "spaces and controls around the address dropped" "0 $origin/files/lichuan-demo.txt" "$code $out"

run --trace --timeout 5 "$origin/down_10894615.html"
check "trace exit" 0 "$code"
check "trace shows three hops" 3 "$(grep -c '^hop [123]: ' <<<"$err")"
check "trace names hop 2's link, with status, charset and length" 1 \
  "$(grep -c "^hop 1: $origin/down_10894615.html (HTTP 200, gb18030, [0-9]* bytes): link /soft/10894615.html$" <<<"$err")"

run "$origin/soft/10894615.html"
check "wrong page: exit 1" 1 "$code"
check "wrong page: one line naming the hop" 1 \
  "$(grep -c "^lichuan-resolve: nothing resolved: hop 1: $origin/soft/10894615.html (HTTP 200, gb18030, [0-9]* bytes): " <<<"$err")"
check "wrong page: only one line" 1 "$(wc -l <<<"$err")"
check "wrong page: the missing marker" "start marker missing" "$(sed 's/.*bytes): \(.*\); nearest: .*/\1/' <<<"$err")"

# The proxy environment variables, as libcurl reads them: a host that is no
# loopback address is reached through the proxy only.
python3 "$(dirname "$0")/../support/forwarding_proxy.py" "$demo_origin" "$work/proxy.log" "$work/proxy.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/proxy.port ]] && break; sleep 0.05; done
proxy="http://127.0.0.1:$(cat "$work/proxy.port")"
http_proxy=$proxy no_proxy= NO_PROXY= "$resolve" http://www.site.example/down_10894615.html >"$work/out" 2>"$work/err"
check "through the environment's proxy" "0 $demo_origin/files/lichuan-demo.txt" "$? $(cat "$work/out")"
check "every hop asked of the proxy" "GET http://www.site.example/down_10894615.html HTTP/1.1
GET http://www.site.example/soft/10894615.html HTTP/1.1
GET http://www.site.example/dl/10894615.html HTTP/1.1" "$(cat "$work/proxy.log")"

# A hop 1 link of 30 MiB: refused with its reason, never copied about, and
# shown in no message beyond its first 200 bytes.
start_site 0 --long-list-link $((30 << 20))
/usr/bin/time -f %M -o "$work/peak" "$resolve" --trace "$origin/down_10894615.html" >"$work/out" 2>"$work/err"
check "30 MiB link: exit 1" 1 "$?"
check "30 MiB link: the reason" "link longer than 32767 bytes" "$(tail -n 1 "$work/err" | sed 's/.*: //')"
check "30 MiB link: stderr stays short" 1 "$(( $(wc -c <"$work/err") < 2000 ))"
# The page as received and converted in place: about 31 MiB, where each copy
# of the link would add 30 MiB. The sanitizers' shadow memory would blur it.
if ldd "$resolve" | grep -q libasan; then
  echo "SKIP 30 MiB link: peak memory, not under the sanitizers"
else
  check "30 MiB link: peak memory under 60 MiB" 1 "$(( $(tail -n 1 "$work/peak") < 60 * 1024 ))"
fi
start_site 0 --final-link "http://127.0.0.1/$(printf '%300s' '' | tr ' ' a)"
run --trace "$origin/down_10894615.html"
check "a long final link is printed whole" "0 300" "$code $(( ${#out} - 17 ))"
check "and shown cut in --trace" 1 "$(grep -c "^hop 3: .*link http://127.0.0.1/a*… (317 bytes)$" <<<"$err")"

start_site 0; closed_origin=$origin; kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null
run "$closed_origin/down_10894615.html"
check "refused: exit 1" 1 "$code"
check "refused: fetch failure on stderr" 1 "$(grep -c '^lichuan-resolve: nothing resolved: hop 1: .*: fetch failed: ' <<<"$err")"
check "refused: nothing on stdout" "" "$out"

# What the script page hands out: the exit status, stdout, and the reason at
# the end of stderr. A link that is no download address is refused like an
# empty one; which links those are is download_address_test's table.
while IFS='|' read -r what link want; do
  start_site 0 --final-link "$link"
  run "$origin/down_10894615.html"
  reason=$(sed -n 's/^lichuan-resolve: nothing resolved: \(hop [0-9]\): [^ ]* ([^)]*): /\1: /p' <<<"$err")
  check "final link, $what" "$want" "$code|$out|$reason"
done <<'CASES'
Chinese, printed as UTF-8|http://127.0.0.1/下载/文件1.zip|0|http://127.0.0.1/下载/文件1.zip|
a space, as a script call's arguments leave it|http://127.0.0.1/1.zip 3000|1||hop 3: link http://127.0.0.1/1.zip 3000: cut text is not a link: http://127.0.0.1/1.zip 3000
empty||1||hop 3: empty link
no download address|file:///etc/passwd|1||hop 3: link file:///etc/passwd: not a download address: not an http, https or ftp address
CASES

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
check "--timeout 0.0004: the reason" 1 "$(grep -c '^lichuan-resolve: nothing resolved: hop 1: .*: fetch failed: .*[Tt]ime' <<<"$err")"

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
check "control characters in the typed address: refused as a catalogue refuses them, escaped" \
  'lichuan-resolve: nothing resolved: the address holds a control character: http://127.0.0.1:1/\x1b[2J\rx' "$err"

# What the code page cannot hold is refused, never sent with a "?" instead.
run "$origin/1😀x"
check "address the code page cannot hold: exit 1, nothing on stdout" "1 " "$code $out"
check "address the code page cannot hold: the reason" 1 \
  "$(grep -c "^lichuan-resolve: nothing resolved: the address holds a character the code page cannot hold" <<<"$err")"
run "$origin/下载/down_10894615.html"
check "Chinese in the address is not refused" 1 "$(grep -c 'HTTP 404, UTF-8, [0-9]* bytes): start marker missing' <<<"$err")"

# A catalogue: every kind of outcome, one record each, in input order.
start_site 0 --break-hop 2; broken2=$origin
start_site 0 --final-link ""; empty3=$origin
start_site 0 --final-link "javascript:void(0)"; script3=$origin
start_site 0 --delay 3000; slow=$origin
start_site 0 --delay 300; late=$origin
long_line=$(printf 'http://127.0.0.1/%070000d' 0)
{
  echo "# a comment, then a blank line"
  echo
  echo "$late/down_10894615.html"
  echo "$demo_origin/soft/10894615.html"
  echo "$broken2/down_10894615.html"
  echo "$empty3/down_10894615.html"
  echo "$script3/down_10894615.html"
  echo "$slow/down_10894615.html"
  echo "$closed_origin/down_10894615.html"
  printf 'http://127.0.0.1/\e[31mred\n'
  echo "$long_line"
  printf '%s\r\n' "$demo_origin/down_10894615.html"
} >"$work/catalogue"
expected_records="$late/down_10894615.html	$late/files/lichuan-demo.txt
$demo_origin/soft/10894615.html		hop 1: start marker missing
$broken2/down_10894615.html		hop 2: end marker missing
$empty3/down_10894615.html		hop 3: empty link
$script3/down_10894615.html		hop 3: not a download address: not an http, https or ftp address
$slow/down_10894615.html		hop 1: fetch failed: #
$closed_origin/down_10894615.html		hop 1: fetch failed: #
http://127.0.0.1/\x1b[31mred		input: the address holds a control character
${long_line:0:64}		input: the line is longer than 64 KiB
$demo_origin/down_10894615.html	$demo_origin/files/lichuan-demo.txt"
# What differs from run to run, or is checked on its own below.
unvarying() { sed 's/fetch failed: .*/fetch failed: #/; s/; nearest: .*//'; }
for jobs in 1 4; do
  run -a "$work/catalogue" -j "$jobs" --timeout 1 --retries 0
  check "catalogue -j $jobs: exit 1" 1 "$code"
  check "catalogue -j $jobs: records in input order" "$expected_records" "$(unvarying <<<"$out")"
done
check "catalogue: a missing marker names the nearest the page came to it" \
  "$broken2/down_10894615.html		hop 2: end marker missing; nearest: \"\"\" (1 of 15 bytes) at byte offset 387, followed by \"_blank\">高速下载</a></li>\\r\\n</ul>\\r\\n</body>\\r\\n</html>\\r\\n\"" \
  "$(grep "^$broken2/" <<<"$out")"
check "catalogue: the time-out named" 1 "$(grep -c "^$slow/.*hop 1: fetch failed: .*[Tt]ime" <<<"$out")"
check "catalogue: refused named" 1 "$(grep -c "^$closed_origin/.*hop 1: fetch failed: .*[Cc]onnect" <<<"$out")"
check "catalogue: summary" "lichuan-resolve: 2 resolved, 8 failed
  hop 1: start marker missing: 1
  hop 2: end marker missing: 1
  hop 3: empty link: 1
  hop 3: not a download address: not an http, https or ftp address: 1
  input: the address holds a control character: 1
  input: the line is longer than 64 KiB: 1" "$(grep -v 'fetch failed' <<<"$err")"
check "catalogue: fetch failures grouped" 2 "$(grep -c '^  hop 1: fetch failed: .*: 1$' <<<"$err")"
check "catalogue: no progress line in a pipe" 0 "$(grep -c $'\r' "$work/err")"
check "catalogue: no raw control character on stdout" 0 "$(tr -d '\n' <"$work/out" | tr -d '\t' | LC_ALL=C grep -c '[[:cntrl:]]')"
grep -v "$slow" "$work/catalogue" >"$work/quick"
run -a - --quiet --retries 0 <"$work/quick"
check "standard input: the same records" "$(grep -v "^$slow" <<<"$expected_records")" "$(unvarying <<<"$out")"
check "--quiet: nothing on stderr" "" "$err"
run "$demo_origin/down_10894615.html" "$demo_origin/soft/10894615.html"
check "two addresses: two records" "1 $demo_origin/down_10894615.html	$demo_origin/files/lichuan-demo.txt
$demo_origin/soft/10894615.html		hop 1: start marker missing" "$code $(unvarying <<<"$out")"
run "$demo_origin/down_10894615.html" "$demo_origin/down_10894615.html"
check "every address resolved: exit 0" 0 "$code"

# --json: one object per address carrying the same facts.
if command -v python3 >/dev/null; then
  run --json -a "$work/quick" -j 4 --retries 0
  check "--json: exit 1" 1 "$code"
  check "--json: the same facts as the records" \
    "$(grep -v "^$slow" <<<"$expected_records" | sed 's/fetch failed: #/fetch failed/')" \
    "$(python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    assert isinstance(r["seconds"], float) and r["attempts"] == (1 if r["hops"] else 0)
    assert all(set(h) == {"address", "final", "status", "length", "charset", "attempts"} for h in r["hops"])
    if r["download"] is not None:
        print(r["address"] + "\t" + r["download"])
    else:
        where = "input" if r["hop"] is None else "hop %d" % r["hop"]
        reason = "fetch failed" if r["reason"].startswith("fetch failed") else r["reason"].split("; nearest: ")[0]
        print(r["address"].replace("\x1b", "\\x1b") + "\t\t" + where + ": " + reason)
' <<<"$out")"
  check "--json: each hop's address, final address, status, length and charset" \
    '[["'"$demo_origin"'/soft/10894615.html", "'"$demo_origin"'/soft/10894615.html", 200, 455, "gb18030"]]' \
    "$(grep "^{\"address\":\"$demo_origin/soft/" <<<"$out" | python3 -c 'import json,sys; print(json.dumps([[h["address"], h["final"], h["status"], h["length"], h["charset"]] for h in json.loads(sys.stdin.read())["hops"]]))')"
  check "--json: a failed fetch has no status, final address or charset" '[[null, null, null, 0]]' \
    "$(grep "^{\"address\":\"$closed_origin/" <<<"$out" | python3 -c 'import json,sys; print(json.dumps([[h["final"], h["status"], h["charset"], h["length"]] for h in json.loads(sys.stdin.read())["hops"]]))')"
else
  echo "SKIP --json checks: python3 is not installed"
fi

# The progress line on a terminal (a pseudo-terminal here), redrawn in place.
run_on_terminal() {  # run_on_terminal ARGS...: stderr on a terminal, stdout to a file; sets $screen
  local command
  printf -v command '%q ' "$resolve" "$@"
  command+=">$work/terminal-out"
  [[ -n ${stty_columns:-} ]] && command="stty cols $stty_columns; $command"
  screen=$(script -qec "$command" /dev/null </dev/null)
}
if command -v script >/dev/null; then
  run_on_terminal -a "$work/quick" -j 2
  check "progress on a terminal: done/total, rate, failures" 1 \
    "$(grep -c $'\r[0-9]*/9  [0-9.]*/s  [0-9]* failed' <<<"$screen")"
  check "progress on a terminal: erased at the end" 1 "$(grep -c $'\r\e\[Klichuan-resolve: 2 resolved, 7 failed' <<<"$screen")"
  # In a narrow terminal the line is cut to its width, less the last column,
  # so that it never wraps and each redraw overwrites the last.
  stty_columns=24 run_on_terminal -a "$work/quick" -j 2
  check "progress in a 24-column terminal: drawn" yes "$(grep -q $'\r[0-9]*/9  ' <<<"$screen" && echo yes)"
  check "progress in a 24-column terminal: no redraw wider than 23 columns" "" \
    "$(tr '\r' '\n' <<<"$screen" | sed 's/\x1b\[K//g' | grep -v '^lichuan-resolve: \|^  ' | awk 'length > 23')"
  run_on_terminal -a "$work/quick" -j 2 --quiet
  check "--quiet: no progress on a terminal" 0 "$(grep -c $'\r[0-9]*/' <<<"$screen")"
else
  echo "SKIP progress checks: script (bsdutils) is not installed"
fi

# --write-pages: each fetched page, named by address and hop, and the index.
run -a "$work/quick" --write-pages "$work/pages" --retries 0
ls "$work/pages" >"$work/names"
check "--write-pages: the pages fetched" "000001-hop1.html
000001-hop2.html
000001-hop3.html
000002-hop1.html
000003-hop1.html
000003-hop2.html
000004-hop1.html
000004-hop2.html
000004-hop3.html
000005-hop1.html
000005-hop2.html
000005-hop3.html
000009-hop1.html
000009-hop2.html
000009-hop3.html
index.tsv" "$(cat "$work/names")"
check "--write-pages: a page as fetched" 1 "$(grep -c 'id="downfile"' "$work/pages/000001-hop2.html")"
check "--write-pages: the page broken on purpose" 0 "$(grep -c 'id="downfile"' "$work/pages/000003-hop2.html")"
size=$(wc -c <"$work/pages/000001-hop1.html")
run --trace "$late/down_10894615.html"
check "--write-pages: the page's length as the trace reports it" 1 "$(grep -c "^hop 1: .* (HTTP 200, gb18030, $size bytes)" <<<"$err")"
check "--write-pages: the index starts with its header" "file	number	address	hop	hop address	status	hop outcome" \
  "$(head -n 1 "$work/pages/index.tsv")"
check "--write-pages: the index names every page" \
  "$(grep -v index.tsv "$work/names")" "$(tail -n +2 "$work/pages/index.tsv" | cut -f1 | grep -v '^-$' | sort)"
check "--write-pages: the index maps a page to its address, status and what the hop found" \
  "000003-hop2.html	3	$broken2/down_10894615.html	2	$broken2/soft/10894615.html	200	end marker missing" \
  "$(grep '^000003-hop2' "$work/pages/index.tsv" | sed 's/; nearest: .*//')"
check "--write-pages: a fetch that failed has no page" \
  "-	6	$closed_origin/down_10894615.html	1	$closed_origin/down_10894615.html" \
  "$(grep -P '^-\t6\t' "$work/pages/index.tsv" | cut -f1-5)"


# A template changed by a few bytes: the record shows the new marker's start.
start_site 0 --alter-hop 2; altered=$origin
run -a - --retries 0 --write-pages "$work/altered" <<<"$altered/down_10894615.html"
offset=$(grep -abo '" id="downfile-v2"' "$work/altered/000001-hop2.html" | cut -d: -f1)
check "a changed template: where the page came nearest to the marker" \
  "$altered/down_10894615.html		hop 2: end marker missing; nearest: \"\" id=\"downfile\" (14 of 15 bytes) at byte offset $offset, followed by \"-v2\" target=\"_blank\">高速下载</a></li>\\r\\n</ul>\\r\\n</body>\\r\\n</html>\\r\\n\"" \
  "$out"

# Retries: a page answered 503 twice is fetched a third time; the JSON
# record and the trace count the attempts.
start_site 0 --busy 2; busy=$origin
run --json --trace -a - <<<"$busy/down_10894615.html"
check "503 twice: each page on its third attempt" "0 3 [3, 3, 3] [200, 200, 200]" \
  "$code $(python3 -c 'import json,sys; r=json.loads(sys.stdin.read()); print(r["attempts"], [h["attempts"] for h in r["hops"]], [h["status"] for h in r["hops"]])' <<<"$out")"
check "503 twice: the trace counts the attempts" 1 "$(grep -c '^hop 1: .*(HTTP 200, gb18030, [0-9]* bytes, 3 attempts): link ' <<<"$err")"
start_site 0 --busy 5; busy=$origin
run -a - --retries 1 <<<"$busy/down_10894615.html"
check "503 every time: the error page, after the attempts allowed" \
  "$busy/down_10894615.html		hop 1: start marker missing on an HTTP 503 page (after 2 attempts)" "$out"
check "503 every time: a group of its own in the summary" 1 "$(grep -c '^  hop 1: start marker missing on an HTTP 503 page: 1$' <<<"$err")"

# Input as it arrives: a producer that keeps its pipe open gets each record
# at once. A catalogue saved with a byte-order mark reads its first line.
mkfifo "$work/fifo"
"$resolve" -a "$work/fifo" --quiet >"$work/fifo-out" 2>"$work/fifo-err" & reader=$!
exec 3>"$work/fifo"
echo "$demo_origin/down_10894615.html" >&3
for _ in $(seq 200); do [[ -s $work/fifo-out ]] && break; sleep 0.05; done
check "a pipe kept open: the record comes at once" "$demo_origin/down_10894615.html	$demo_origin/files/lichuan-demo.txt" \
  "$(cat "$work/fifo-out")"
exec 3>&-
wait "$reader"; check "a pipe kept open: exit 0 once it closes" 0 $?
printf '\xEF\xBB\xBF%s\r\n%s\r\n' "$demo_origin/down_10894615.html" "$demo_origin/down_10894615.html" >"$work/bom"
run -a "$work/bom"
check "a byte-order mark before the first line is skipped" "0 2" "$code $(grep -c "^$demo_origin/down_10894615.html	$demo_origin/files/" <<<"$out")"

# Stopping: SIGINT or SIGTERM once every good address is done, with one
# that hangs in the middle. The records before it are written whole, the
# ones after it wait for it and are not done.
start_site 0 --delay 30000; hanging=$origin
{ for i in 1 2 3 4 5; do echo "$demo_origin/down_10894615.html#$i"; done
  echo "$hanging/down_10894615.html"
  for i in 6 7 8 9; do echo "$demo_origin/down_10894615.html#$i"; done; } >"$work/stoppable"
for signal in INT TERM; do
  rm -rf "$work/stop-pages"
  "$resolve" -a "$work/stoppable" -j 4 --write-pages "$work/stop-pages" >"$work/out" 2>"$work/err" & running=$!
  # Three pages saved for each of the nine good addresses, and the index's header.
  for _ in $(seq 400); do [[ $(wc -l 2>/dev/null <"$work/stop-pages/index.tsv") -ge 28 ]] && break; sleep 0.05; done
  # Twice, as an impatient hand would: the second must not cut the first short.
  kill -s "$signal" "$running"; kill -s "$signal" "$running" 2>/dev/null; wait "$running"; code=$?
  check "SIG$signal: exit status" "$([[ $signal == INT ]] && echo 130 || echo 143)" "$code"
  check "SIG$signal: the records before the unfinished one, whole" 5 "$(grep -c $'^http.*\thttp.*/files/lichuan-demo.txt$' "$work/out")"
  check "SIG$signal: nothing else, and no half line" "5 0a" "$(wc -l <"$work/out") $(tail -c 1 "$work/out" | od -An -tx1 | tr -d ' ')"
  check "SIG$signal: the summary says what was not done" "lichuan-resolve: stopped by SIG$signal: 5 resolved, 0 failed, 5 not done" "$(cat "$work/err")"
done
# The first signal decides how the run ends; later ones change nothing.
"$resolve" -a "$work/stoppable" -j 4 >"$work/out" 2>"$work/err" & running=$!
for _ in $(seq 400); do [[ $(wc -l 2>/dev/null <"$work/out") -ge 5 ]] && break; sleep 0.05; done
kill -s INT "$running"; kill -s INT "$running" 2>/dev/null; kill -s TERM "$running" 2>/dev/null; wait "$running"
check "SIGINT, SIGINT, SIGTERM: the first decides" "130 lichuan-resolve: stopped by SIGINT: 5 resolved, 0 failed, 5 not done" \
  "$? $(cat "$work/err")"
# Every address not done is counted, read or not: the lines of a file past
# those read ahead of the hanging one too.
{ echo "$hanging/down_10894615.html"; for i in $(seq 4999); do echo "$closed_origin/#$i"; done; } >"$work/five-thousand"
"$resolve" -a "$work/five-thousand" -j 4 --retries 0 >"$work/out" 2>"$work/err" & running=$!
sleep 1; kill -s INT "$running"; wait "$running"
check "SIGINT with most of a file unread: all of it not done" \
  "130 lichuan-resolve: stopped by SIGINT: 0 resolved, 0 failed, 5000 not done" "$? $(cat "$work/err")"
# The look-ahead is bounded in bytes as well as lines: 1,100 lines of 61 KB
# waiting behind an address that hangs hold no more than 16 MiB, whatever
# -j. Each is refused as read (a control character in it), so that what
# the process holds is the look-ahead alone; read a window of lines ahead,
# they would take over 100 MiB.
awk -v closed="$closed_origin" -v hanging="$hanging" 'BEGIN {
  for (pad = "a"; length(pad) < 61000; pad = pad pad); pad = substr(pad, 1, 61000)
  print hanging "/down_10894615.html"
  for (i = 1; i <= 1100; i++) print closed "/" i "?\001" pad }' >"$work/long-lines"
for jobs in 4 64; do
  /usr/bin/time -f %M -o "$work/peak" "$resolve" -a "$work/long-lines" -j "$jobs" --timeout 3 --retries 0 --quiet \
    >"$work/out" 2>"$work/err"
  check "61 KB lines behind a hanging address, -j $jobs: every record" "1 1101" "$? $(wc -l <"$work/out")"
  if ldd "$resolve" | grep -q libasan; then
    echo "SKIP 61 KB lines, -j $jobs: peak memory, not under the sanitizers"
  else
    echo "61 KB lines behind a hanging address, -j $jobs: peak $(( $(tail -n 1 "$work/peak") / 1024 )) MiB"
    check "61 KB lines behind a hanging address, -j $jobs: peak memory under 48 MiB" yes \
      "$([[ $(tail -n 1 "$work/peak") -lt $((48 * 1024)) ]] && echo yes || echo "no: $(tail -n 1 "$work/peak") KiB")"
  fi
done
rm -f "$work/long-lines"
run -a "$work/stoppable" --json --quiet --timeout 1 --retries 0
check "--json: whole records too" 10 "$(python3 -c 'import json,sys; print(sum(1 for line in sys.stdin if json.loads(line)))' <"$work/out")"

# A write error stops the run at once, before the address that hangs: a
# pipe nobody reads, a full disk.
closed_pipe() {  # closed_pipe COMMAND...: runs it with stdout on a pipe whose reader has gone
  python3 -c 'import os, subprocess, sys; r, w = os.pipe(); os.close(r); sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$@"
}
for target in pipe /dev/full; do
  started=$SECONDS
  if [[ $target == pipe ]]; then closed_pipe "$resolve" -a "$work/stoppable" -j 1 2>"$work/err"; code=$?
  else "$resolve" -a "$work/stoppable" -j 1 >/dev/full 2>"$work/err"; code=$?; fi
  check "stdout on a $target: exit 1 at once" "1 yes" "$code $([[ $((SECONDS - started)) -lt 20 ]] && echo yes)"
  check "stdout on a $target: the cause named" 1 \
    "$(grep -c "^lichuan-resolve: cannot write the records to standard output: $([[ $target == pipe ]] && echo 'Broken pipe' || echo 'No space left on device')$" "$work/err")"
done

# A disk that fills part-way through a record: the file keeps the whole
# records before it and nothing of the one cut, in either format.
mkdir "$work/tiny"
if mount -t tmpfs -o size=4k,nr_inodes=16 tmpfs "$work/tiny" 2>/dev/null; then
  before_cleanup() { umount "$work/tiny" 2>/dev/null; }
  for i in $(seq 60); do echo "$demo_origin/down_10894615.html#$i"; done >"$work/sixty"
  for format in tsv json; do
    "$resolve" -a "$work/sixty" --quiet $([[ $format == json ]] && echo --json) >"$work/tiny/out" 2>"$work/err"
    check "stdout on a disk that fills ($format): exit 1, the cause named" \
      "1 lichuan-resolve: cannot write the records to standard output: No space left on device" "$? $(head -n 1 "$work/err")"
    lines=$(wc -l <"$work/tiny/out")
    check "stdout on a disk that fills ($format): the summary counts the records in the file" \
      "lichuan-resolve: $lines resolved, 0 failed, $((60 - lines)) not done" "$(tail -n +2 "$work/err")"
    if [[ $format == tsv ]]; then
      whole=$(grep -c $'^http://127.0.0.1:[0-9]*/down_10894615.html#[0-9]*\thttp://127.0.0.1:[0-9]*/files/lichuan-demo.txt$' "$work/tiny/out")
    else
      whole=$(python3 -c 'import json,sys; print(sum(1 for line in sys.stdin if json.loads(line)["download"]))' <"$work/tiny/out" 2>/dev/null)
    fi
    check "stdout on a disk that fills ($format): whole records only, ending in a line feed" \
      "$lines yes 0a" \
      "$whole $([[ $whole -gt 0 ]] && echo yes) $(tail -c 1 "$work/tiny/out" | od -An -tx1 | tr -d ' ')"
    rm -f "$work/tiny/out"
  done
  umount "$work/tiny"
else
  echo "SKIP stdout on a disk that fills: mounting a tmpfs is not allowed here"
fi

# --write-pages never writes over what is there, and a write that fails ends
# the run naming the file.
mkdir "$work/used"; echo keep >"$work/used/notes.txt"
run -a "$work/quick" --write-pages "$work/used"
check "--write-pages into a directory that holds files: refused" \
  "2 lichuan-resolve: --write-pages: $work/used already holds files; give an empty or a new directory" "$code $err"
check "--write-pages into a directory that holds files: nothing fetched, nothing touched" "notes.txt keep" \
  "$(ls "$work/used") $(cat "$work/used/notes.txt")"
# A directory another user could plant names in is refused: one that user
# owns, or one its group or every user may write into.
mkdir -m 0777 "$work/open-pages"; mkdir -m 0770 "$work/group-pages"
run -a "$work/quick" --write-pages "$work/open-pages"
check "--write-pages into a directory every user may write into: refused" \
  "2 lichuan-resolve: --write-pages: $work/open-pages may be written into by every user, who could plant names in it; give a directory only you can write into" \
  "$code $err"
run -a "$work/quick" --write-pages "$work/group-pages"
check "--write-pages into a directory its group may write into: refused" \
  "2 lichuan-resolve: --write-pages: $work/group-pages may be written into by its group (gid $(stat -c %g "$work/group-pages")), who could plant names in it; give a directory only you can write into" \
  "$code $err"
if [[ $(id -u) == 0 ]]; then
  mkdir -m 0755 "$work/others-pages"; chown 54321 "$work/others-pages"
  run -a "$work/quick" --write-pages "$work/others-pages"
  check "--write-pages into another user's directory: refused" \
    "2 lichuan-resolve: --write-pages: $work/others-pages belongs to another user (uid 54321), who could plant names in it; give a directory of your own" \
    "$code $err"
else
  echo "SKIP --write-pages into another user's directory: chown needs root"
fi
# -a naming a directory is a FILE that cannot be read, like any other.
run -a "$work/open-pages"
check "-a DIRECTORY: a usage error naming it" "2 lichuan-resolve: cannot read $work/open-pages: Is a directory" \
  "$code $(head -n 1 <<<"$err")"
mkdir "$work/small"
if mount -t tmpfs -o size=16k,nr_inodes=64 tmpfs "$work/small" 2>/dev/null; then
  before_cleanup() { umount "$work/small" 2>/dev/null; }
  for i in $(seq 40); do echo "$demo_origin/down_10894615.html#$i"; done >"$work/forty"
  run -a "$work/forty" --write-pages "$work/small/pages" --quiet
  check "--write-pages on a full disk: exit 1" 1 "$code"
  check "--write-pages on a full disk: the file named" 1 \
    "$(grep -cE "^lichuan-resolve: cannot write $work/small/pages/(index.tsv|[0-9]{6}-hop[123].html): No space left on device$" <<<"$err")"
  check "--write-pages on a full disk: the index starts with its header" "file	number	address	hop	hop address	status	hop outcome" \
    "$(head -n 1 "$work/small/pages/index.tsv")"
  umount "$work/small"
else
  echo "SKIP --write-pages on a full disk: mounting a tmpfs is not allowed here"
fi

# Many hosts under a low descriptor limit: threads and descriptors follow -j,
# not the number of hosts. And a limit that leaves no descriptor at all is
# reported as what it is.
"$demo" --write-chains "$work/chains" 1 "http://127.0.0.1" >/dev/null
python3 "$(dirname "$0")/../support/many_ports_site.py" "$work/chains" 300 >"$work/ports" & pids+=($!)
for _ in $(seq 200); do grep -q ready "$work/ports" && break; sleep 0.05; done
grep -v ready "$work/ports" | sed 's|.*|http://127.0.0.1:&/down_20000000.html|' >"$work/many"
(ulimit -n 64; exec "$resolve" -a "$work/many" -j 8 --per-host 2 --retries 0 >"$work/out" 2>"$work/err") & running=$!
sample_process_peaks "$running" 0.01
wait "$running"; code=$?
check "300 hosts under ulimit -n 64: every address resolved" "0 300" "$code $(grep -c $'\thttp://127.0.0.1/files/' "$work/out")"
check "300 hosts: at most -j 8 plus four threads" yes "$([[ $peak_threads -le 12 ]] && echo yes || echo "no: $peak_threads")"
check "300 hosts: at most -j 8 plus 16 idle connections plus 12 descriptors" yes \
  "$([[ $peak_descriptors -le 36 ]] && echo yes || echo "no: $peak_descriptors")"
# More workers, each with a connection of its own, than the limit leaves
# descriptors for: addresses wait for a descriptor, none fails for want of one.
(ulimit -n 64; exec "$resolve" -a "$work/many" -j 256 --per-host 256 --retries 0 >"$work/out" 2>"$work/err"); code=$?
check "300 hosts under ulimit -n 64, -j 256 --per-host 256: every address resolved" "0 300" \
  "$code $(grep -c $'\thttp://127.0.0.1/files/' "$work/out")"
if ldd "$resolve" | grep -q libasan; then
  # The sanitizers' own checks need descriptors of their own (a pipe).
  echo "SKIP no descriptor to spare: not under the sanitizers"
else
  (ulimit -n 8; exec "$resolve" -a "$work/many" -j 2 --retries 0 --quiet >"$work/out" 2>"$work/err"); code=$?
  check "no descriptor to spare: exit 1" 1 "$code"
  # A descriptor the run frees for a moment may let an address through; every
  # other one must say why it failed.
  said=$(grep -c $'\t\thop 1: fetch failed: no file descriptor left for a connection (Too many open files; ulimit -n is 8)$' "$work/out")
  resolved=$(grep -c $'\thttp://127.0.0.1/files/' "$work/out")
  check "no descriptor to spare: each failure said so" "300 yes" "$((said + resolved)) $([[ $said -gt 0 ]] && echo yes)"
fi

finish
