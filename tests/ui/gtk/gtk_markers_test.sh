#!/usr/bin/env bash
# The GTK window and signed marker tables, in a private Xvfb display: the
# site's template changed, the built-in markers fail, and the window mends
# itself from the table its channel serves; the daily fetch, the 304, the
# switch that turns it all off; and a launch that fails, said in a notice.
# usage: gtk_markers_test.sh LICHUAN DEMO_SITE PAGE_PORT KEY_DIR MARKERS_PORT RESOLVE
# LICHUAN's page host is 127.0.0.1:PAGE_PORT; its channel serves
# http://127.0.0.1:MARKERS_PORT/hop_markers.txt, signed by KEY_DIR's key.
set -u
program=$1 demo=$2 port=$3 keys=$4 markers_port=$5 resolve=$6
command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "FAIL xdotool is not installed"; exit 1; }
source "$(dirname "$0")/../../support/end_to_end.sh"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "FAIL Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY

start_site "$port" --template class
final_address=$origin/files/lichuan-demo.txt

# The signed table, made as the README tells a maintainer to make it.
mkdir -p "$work/served"
{
  printf 'version\t2\nexpires\t2099-01-01T00:00:00Z\nsite\t127.0.0.1:%s\n' "$port"
  "$resolve" --print-markers | grep $'^1\t'
  printf '2\t<li class="dz_fast"><a href="\t" id="downfile"\n'
  "$resolve" --print-markers | grep $'^3\t'
} >"$work/served/hop_markers.txt"
openssl dgst -sha256 -sign "$keys/maintainer.key" -out "$work/served/hop_markers.txt.sig" "$work/served/hop_markers.txt"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/served" "$markers_port" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q 'Serving HTTP' "$work/server.log" && break; sleep 0.05; done
requests() { grep -c '"GET ' "$work/server.log"; }

mkdir -p "$work/bin"
launches=$work/launches
handler_status=0
write_handler() {  # write_handler STATUS: the stand-in xdg-open records the launch and ends with STATUS
  cat >"$work/bin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s %s\n' "\$(date +%s.%N)" "\$1" >>"$launches"
exit $1
STANDIN
  chmod +x "$work/bin/xdg-open"
}
write_handler 0

title="砾川网盘下载工具v5.2 永久免费"
start_program() {  # start_program STATE [NAME=VALUE...]: sets $window and $program_pid
  local state=$1
  shift
  : >"$launches"
  PATH=$work/bin:$PATH GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GTK_THEME=Adwaita \
    no_proxy='*' NO_PROXY='*' XDG_STATE_HOME="$work/$state" env "$@" "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  window=$(timeout 15 xdotool search --sync --onlyvisible --name "^$title\$" | head -1)
  [[ -n $window ]] || { echo "FAIL no window: $(cat "$work/program.log")"; exit 1; }
  xdotool windowfocus --sync "$window"
}
stop_program() { kill "$program_pid"; wait "$program_pid" 2>/dev/null; }
notice_window() { xdotool search --onlyvisible --name '^禾岚提示$' 2>/dev/null | head -1; }
wait_for_notice() {
  notice=
  for _ in $(seq 150); do notice=$(notice_window); [[ -n $notice ]] && return; sleep 0.1; done
}
wait_for_launches() {  # wait_for_launches COUNT
  for _ in $(seq 300); do [[ $(wc -l <"$launches") -ge $1 ]] && break; sleep 0.1; done
}
wait_for_requests() {  # wait_for_requests COUNT: up to 30 s
  for _ in $(seq 300); do [[ $(requests) -ge $1 ]] && break; sleep 0.1; done
}
click_start() { xdotool mousemove --window "$window" 194 68 click 1; }
# A fetch allowed now, the daily one not due.
fetched_minutes_ago() {  # fetched_minutes_ago STATE MINUTES
  mkdir -p "$work/$1/lichuan" && chmod 700 "$work/$1/lichuan"
  echo $(($(date +%s) - $2 * 60)) >"$work/$1/lichuan/last_fetch"
}

# LICHUAN_MARKER_UPDATES=0: the click fails as before, and nothing is sent,
# neither by the click nor by the daily fetch.
start_program off LICHUAN_MARKER_UPDATES=0
click_start
wait_for_notice
check "updates off: the notice" 1 "$([[ -n $notice ]] && echo 1)"
sleep 5  # past the daily fetch's moment
check "updates off: nothing sent" 0 "$(requests)"
stop_program

# The first click on the changed site: the table is fetched and accepted, the
# walk goes again, the new address is launched, no notice.
fetched_minutes_ago click 11
start_program click
clicked=$(date +%s.%N)
click_start
wait_for_launches 2
repaired=$(awk -v c="$clicked" 'NR == 1 { printf "%.2f", $1 - c }' "$launches")
check "the first click launches the new download address, twice" "$final_address $final_address" \
  "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
check "no notice" "" "$(notice_window)"
check "the table and its signature fetched once" "1 1" \
  "$(grep -c '"GET /hop_markers.txt HTTP' "$work/server.log") $(grep -c '"GET /hop_markers.txt.sig HTTP' "$work/server.log")"
check "the table kept" "$(cat "$work/served/hop_markers.txt")" "$(cat "$work/click/lichuan/hop_markers.txt")"
stop_program

# The same click again, the table kept: the plain click, for comparison.
start_program click
clicked=$(date +%s.%N)
click_start
wait_for_launches 1
plain=$(awk -v c="$clicked" 'NR == 1 { printf "%.2f", $1 - c }' "$launches")
echo "click to first launch: ${repaired} s with a table waiting (fetched, checked, walked again), ${plain} s with it kept"
stop_program

# The daily fetch: within 10 s after the window is shown, without a click.
: >"$work/server.log"
start_program daily
shown=$(date +%s.%N)
wait_for_requests 2
took=$(awk -v s="$shown" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
check "the daily fetch: the table and its signature (${took} s after the window)" 2 "$(requests)"
stop_program
# A day later, nothing changed: one small 304, and the signature not asked for.
fetched_minutes_ago daily $((25 * 60))
: >"$work/server.log"
start_program daily
wait_for_requests 1
sleep 1
check "a day later, nothing changed: one request, answered 304" "1 1" \
  "$(requests) $(grep -c '"GET /hop_markers.txt HTTP/1.1" 304' "$work/server.log")"
stop_program

# A launch the desktop cannot make: a notice with the address.
write_handler 3
start_program click
click_start
wait_for_notice
check "a launch that failed: a notice" 1 "$([[ -n $notice ]] && echo 1)"
check "a launch that failed: the address was resolved and handed over" 1 "$(grep -c "$final_address" "$launches" | awk '{ print ($1 >= 1) }')"
stop_program
finish
