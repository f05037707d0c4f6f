#!/usr/bin/env bash
# End to end: the GTK window in a private Xvfb display, driven by xdotool,
# against demo sites on 127.0.0.1. Launches are caught by a stand-in xdg-open.
# The accessible names and 标签1's layout are read through AT-SPI on a
# private D-Bus session, as a screen reader reads them.
# usage: gtk_window_test.sh LICHUAN DEMO_SITE PORT ARTEFACT_DIR APPLICATION_ID
# PORT is the loopback port LICHUAN's default page address names.
set -u
program=$1 demo=$2 port=$3 artefacts=$4 application_id=$5
command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
for tool in xdotool xprop xwininfo openbox import convert dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is not installed"; exit 1; }
done

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL python3-pyatspi is not installed"; exit 1; }

source "$(dirname "$0")/../../support/end_to_end.sh"

# Without a display, whatever its arguments, it says which program it is and
# where the command line is.
no_display=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help 2>&1 >/dev/null)
check "no display: exit status" 1 "$?"
check "no display: what it says" "lichuan VERSION: cannot open the display|lichuan-resolve (lichuan-resolve --help)." \
  "$(head -1 <<<"$no_display" | sed -E 's/^lichuan [0-9]+\.[0-9]+:/lichuan VERSION:/')|$(tail -1 <<<"$no_display")"

# An odd screen size, so that centring has to truncate.
screen_width=1025 screen_height=769
Xvfb -displayfd 3 -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "FAIL Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY

start_site "$port"; demo_origin=$origin
start_site 0 --final-link file:///etc/passwd; hostile_origin=$origin
final_address=$demo_origin/files/lichuan-demo.txt

mkdir -p "$work/bin" "$artefacts"
launches=$work/launches
cat >"$work/bin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s %s\n' "\$(date +%s.%N)" "\$1" >>"$launches"
STANDIN
chmod +x "$work/bin/xdg-open"

title="砾川网盘下载工具v5.2 永久免费"
theme=Adwaita  # GTK's own theme, light; not whatever the caller's desktop uses
start_program() {  # start_program [NAME=VALUE... COMMAND...]: sets $window and $program_pid
  : >"$launches"
  PATH=$work/bin:$PATH GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GTK_THEME=$theme \
    no_proxy='*' NO_PROXY='*' env "$@" "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  pids+=($program_pid)
  window=$(timeout 15 xdotool search --sync --onlyvisible --name "^$title\$" | head -1)
  [[ -n $window ]] || { echo "FAIL no window: $(cat "$work/program.log")"; exit 1; }
  xdotool windowfocus --sync "$window"
}
notice_window() { xdotool search --onlyvisible --name '^禾岚提示$' 2>/dev/null | head -1; }
wait_for_notice() {
  for _ in $(seq 150); do notice=$(notice_window); [[ -n $notice ]] && return; sleep 0.1; done
}
dismiss_notice() {
  xdotool windowfocus --sync "$notice" key Return
  for _ in $(seq 50); do [[ -z $(notice_window) ]] && break; sleep 0.1; done
  check "notice dismissed with its OK button" "" "$(notice_window)"
  xdotool windowfocus --sync "$window"
}
wait_for_launches() {  # wait_for_launches COUNT
  for _ in $(seq 200); do [[ $(wc -l <"$launches") -ge $1 ]] && break; sleep 0.1; done
  sleep 0.5  # a late extra launch would show up here
}
click_start() { xdotool mousemove --window "$window" 194 68 click 1; }  # the centre of 解析
check_ends_on_escape() {  # check_ends_on_escape NAME
  xdotool key Escape
  local code=timeout
  for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || { wait "$program_pid"; code=$?; break; }; sleep 0.1; done
  check "$1" 0 "$code"
  check "$1: no warnings from GTK or the sanitizers" "" "$(grep -E "CRITICAL|WARNING|runtime error|Sanitizer" "$work/program.log")"
}
# Nothing observable within a second: no notice, no launch.
check_nothing_happens() {  # check_nothing_happens NAME
  sleep 1
  check "$1" "0 " "$(wc -l <"$launches") $(notice_window)"
}

# Start-up, the default address and a click with the mouse.
start_program
check "title" "$title" "$(xdotool getwindowname "$window")"
check "centred, 392x150" "316,309 392x150" \
  "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p;s/.*Geometry: //p' | paste -sd' ')"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
check "cannot be resized" "392 by 150 392 by 150" \
  "$(sed -n 's/.*program specified m[a-z]* size: //p' <<<"$hints" | paste -sd' ')"
# Motif hints: move, minimise, close (no resize, no maximise); the caption's
# menu and minimise box.
check "frame functions and decorations" "0x3, 0x2c, 0x3a" \
  "$(xprop -id "$window" _MOTIF_WM_HINTS | sed -n 's/.*= \(0x[0-9a-f]*, 0x[0-9a-f]*, 0x[0-9a-f]*\).*/\1/p')"
check "32x32 icon" 1 "$(xprop -id "$window" _NET_WM_ICON | grep -c 'Icon (32 x 32)')"
check "WM_CLASS is the application id" "\"$application_id\", \"$application_id\"" \
  "$(xprop -id "$window" WM_CLASS | sed 's/.*= //')"
# Without a frame the client area is the whole window. On a light theme the
# labels are black: the theme draws text in a dark grey, and black text has
# pure black in its strokes. In every theme each label keeps a contrast of at
# least 4.5 : 1 against what it is drawn on, and 标签1 paints the window's
# colour behind it (its bottom-right corner lies past the text).
screenshot_labels() {  # screenshot_labels FILE: the unframed window, its labels checked
  import -window root "$work/screen.png" && convert "$work/screen.png" -crop 392x150+316+309 +repage "$1"
  local label geometry ratio text background
  for label in 透明标签1:48x32+24+19 标签1:352x24+16+96; do
    geometry=${label#*:} label=${label%:*}
    read -r ratio text background < <(bash "$(dirname "$0")/../../support/text_contrast.sh" "$1" "$geometry")
    echo "$theme: $label $text on $background, contrast $ratio : 1"
    check "$theme: $label contrast ${ratio:-?} : 1 is at least 4.5" 1 \
      "$(awk -v r="${ratio:-0}" 'BEGIN { print (r >= 4.5) }')"
  done
  pixel() { convert "$1" -format "%[pixel:p{$2}]" info:; }
  check "$theme: 标签1 on the window's colour" "$(pixel "$1" 4,140)" "$(pixel "$1" 366,118)"
}
screenshot_labels "$artefacts/gtk-window.png"
darkest() { convert "$artefacts/gtk-window.png" -crop "$1" +repage -format '%[fx:255*minima.r],%[fx:255*minima.g],%[fx:255*minima.b]' info:; }
check "透明标签1 is black" "0,0,0" "$(darkest 48x32+24+19)"
check "标签1 is black" "0,0,0" "$(darkest 352x24+16+96)"

click_start
wait_for_launches 2
check "default address: both launches open the demo's file" "$final_address $final_address" \
  "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
gap=$(awk 'NR == 1 { first = $1 } NR == 2 { printf "%.3f", $1 - first }' "$launches")
check "second launch about 1.5 s after the first (gap $gap s)" 1 "$(awk -v g="${gap:-0}" 'BEGIN { print (g >= 1.45 && g < 6) }')"
check "no notice after a resolved click" "" "$(notice_window)"
check_ends_on_escape "Esc from 解析 ends the program"

# A dark theme: black labels would hardly show on its dark window colour.
theme=Adwaita:dark
start_program
screenshot_labels "$artefacts/gtk-window-dark.png"
check_ends_on_escape "$theme: Esc ends the program"
theme=Adwaita

# Input that comes while a click runs waits for it: an Esc right after a
# click closes the window only once both launches are done, and a second
# click during the first runs after it. The program is stopped while the
# input is sent, so that all of it is waiting when it goes on, however fast
# it would otherwise have started the click.
send_while_stopped() {  # send_while_stopped XDOTOOL_ARGS...
  kill -STOP "$program_pid"
  xdotool "$@"
  sleep 0.2
  kill -CONT "$program_pid"
}
start_program
send_while_stopped mousemove --window "$window" 194 68 click 1 key Escape
wait_for_launches 2
check "click then Esc at once: both launches" "$final_address $final_address" "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
code=timeout
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || { wait "$program_pid"; code=$?; break; }; sleep 0.1; done
check "click then Esc at once: the Esc closes the window after the click" 0 "$code"
start_program
send_while_stopped mousemove --window "$window" 194 68 click --repeat 2 --delay 700 1
wait_for_launches 4
check "second click during the first: four launches" 4 "$(wc -l <"$launches")"
check_ends_on_escape "Esc after two clicks ends the program"

# The keyboard, an empty address and a hostile third page.
start_program
xdotool key ctrl+a BackSpace  # the focus starts in 编辑框1: this empties it
xdotool key Return
check_nothing_happens "Enter in 编辑框1 does nothing"
xdotool key Tab space         # Tab reaches 解析; space presses it
wait_for_notice
check "empty address: the notice" 1 "$([[ -n $notice ]] && echo 1)"
import -window root "$work/screen.png" && convert "$work/screen.png" -crop 600x300+212+234 +repage "$artefacts/gtk-notice.png"
check "empty address: nothing launched" 0 "$(wc -l <"$launches")"
dismiss_notice
xdotool key Return
check_nothing_happens "Enter on 解析 does nothing"

xdotool key Tab               # back to 编辑框1
xdotool type --delay 5 "$hostile_origin/down_10894615.html"
click_start
wait_for_notice
check "hostile third page: the notice" 1 "$([[ -n $notice ]] && echo 1)"
check "hostile third page: nothing launched" 0 "$(wc -l <"$launches")"
dismiss_notice

xdotool key shift+Tab         # from 解析, focused by the click, back to 编辑框1
xdotool key ctrl+a
xdotool type --delay 5 "$demo_origin/down_10894615.html"
xdotool key Tab space
wait_for_launches 2
check "typed address: two launches" "$final_address $final_address" "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
xdotool key Tab               # into 编辑框1
check_ends_on_escape "Esc from 编辑框1 ends the program"

# Without a desktop proxy setting the environment's proxy variables decide,
# by libcurl's rules as for lichuan-resolve: all_proxy, and no_proxy with "*"
# or a bare suffix leaving hosts direct.
python3 "$(dirname "$0")/../../support/forwarding_proxy.py" "$demo_origin" "$work/proxy.log" "$work/proxy.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/proxy.port ]] && break; sleep 0.05; done
proxy="http://127.0.0.1:$(cat "$work/proxy.port")"
proxy_case() {  # proxy_case NAME ADDRESS HOPS_THROUGH_THE_PROXY NAME=VALUE...
  local name=$1 address=$2 through=$3
  shift 3
  : >"$work/proxy.log"
  start_program "$@"
  xdotool key ctrl+a
  xdotool type --delay 5 "$address"
  click_start
  wait_for_launches 2
  check "$name: both launches" "$final_address $final_address" "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
  check "$name: requests through the proxy" "$through" "$(grep -c '^GET ' "$work/proxy.log")"
  check_ends_on_escape "$name: Esc ends the program"
}
proxy_case "all_proxy" "http://www.site.example/down_10894615.html" 6 all_proxy="$proxy" no_proxy= NO_PROXY=
proxy_case "no_proxy=*" "$demo_origin/down_10894615.html" 0 http_proxy="$proxy" no_proxy='*' NO_PROXY=
proxy_case "no_proxy, a bare suffix" "http://www.localhost:$port/down_10894615.html" 0 \
  http_proxy="$proxy" no_proxy=localhost NO_PROXY=

# A desktop proxy set to automatic whose PAC file never comes: finding the
# proxy gives up within the fetch's time-out and the click goes direct, the
# rest of its fetches without waiting again.
python3 -c 'import os, socket, sys
listener = socket.create_server(("127.0.0.1", 0))
with open(sys.argv[1] + ".tmp", "w") as f: f.write(str(listener.getsockname()[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True: held.append(listener.accept())' "$work/silent.port" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/silent.port ]] && break; sleep 0.05; done
mkdir -p "$work/config/glib-2.0/settings"
printf "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:%s/proxy.pac'\nignore-hosts=@as []\n" \
  "$(cat "$work/silent.port")" >"$work/config/glib-2.0/settings/keyfile"
: >"$work/proxy.log"
start_program GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/config" XDG_CURRENT_DESKTOP=GNOME \
  http_proxy="$proxy" no_proxy= NO_PROXY= dbus-run-session --
clicked=$(date +%s.%N)
click_start
wait_for_launches 2
took=$(awk -v clicked="$clicked" 'NR == 2 { printf "%.1f", $1 - clicked }' "$launches")
echo "PAC file that never comes: the second launch came ${took:-never} s after the click"
check "PAC file that never comes: both launches" "$final_address $final_address" \
  "$(cut -d' ' -f2- "$launches" | paste -sd' ')"
check "PAC file that never comes: direct, not by the environment's proxy" 0 "$(grep -c '^GET ' "$work/proxy.log")"
check "PAC file that never comes: the click within one fetch's time-out (${took:-never} s)" 1 \
  "$(awk -v t="${took:-999}" 'BEGIN { print (t < 60) }')"
check_ends_on_escape "PAC file that never comes: Esc ends the program"

# Through AT-SPI on a private D-Bus session: the accessible names, and 标签1
# on one line, as Pango laid it out, within its 352 pixels.
probe=$(dirname "$0")/../../support/accessibility_probe.py
GDK_BACKEND=x11 GSETTINGS_BACKEND=memory GTK_THEME=$theme no_proxy='*' NO_PROXY='*' timeout 60 dbus-run-session -- \
  bash -c '"$1" >"$2/program.log" 2>&1 & pid=$!; /usr/bin/python3 "$3" "$4"; kill $pid; wait $pid' \
  _ "$program" "$work" "$probe" "$title" >"$work/accessibility" 2>"$work/dbus.log"
accessible() { sed -n "s/^$1: //p" "$work/accessibility"; }
check "AT-SPI: no warnings from GTK or the sanitizers" "" "$(grep -E "CRITICAL|WARNING|runtime error|Sanitizer" "$work/program.log")"
check "AT-SPI: the window" "found" "$(accessible window)"
check "AT-SPI: 编辑框1 is named by 透明标签1" "地址： (labelled by 地址：)" "$(accessible 'edit box')"
check "AT-SPI: 解析 is named by its caption" "开始下载" "$(accessible button)"
label1=$(accessible label | grep '^获取更多')
check "AT-SPI: 标签1 on one line within 352 pixels ($label1)" "1 line(s) fits 352x24" \
  "$(sed -E 's/.*: ([0-9]+ line\(s\)), text ([0-9]+) px wide, label (.*)/\1 \2 \3/' <<<"$label1" |
     awk '{ print $1, $2, ($3 <= 352 ? "fits" : "overflows"), $4 }')"

# With a window manager's frame the outer size stays 392x150, still centred.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
start_program
# On a busy machine the window manager may take seconds to frame the window:
# up to 30 s for a frame with a title bar.
for _ in $(seq 300); do
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')
  IFS=', ' read -r left right top bottom <<<"$extents"
  (( ${top:-0} > 0 )) && break
  sleep 0.1
done
sleep 0.5  # the client area shrinks once the frame is known
(( ${top:-0} > 0 )) || echo "no frame: extents '${extents}', openbox said: $(tail -n 5 "$work/openbox.log")"
read -r x y width height < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
  /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }')
check "framed: a frame was added" 1 "$(( ${top:-0} > 0 ))"
check "framed: outer size and position" "316,309 392x150" \
  "$((x - left)),$((y - top)) $((width + left + right))x$((height + top + bottom))"
import -window root "$work/screen.png" && convert "$work/screen.png" -crop 392x150+316+309 +repage "$artefacts/gtk-window-framed.png"
check_ends_on_escape "framed: Esc ends the program"

finish
