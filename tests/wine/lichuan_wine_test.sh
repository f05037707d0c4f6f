#!/usr/bin/env bash
# End to end: the Windows programs under Wine, in Xvfb, against the demo site
# on 127.0.0.1.
# usage: lichuan_wine_test.sh WINDOWS_BUILD_DIR DEMO_SITE
#
# WINDOWS_BUILD_DIR holds lichuan.exe built to start on
# http://127.0.0.1:$port/down_10894615.html, lichuan-resolve.exe and
# window-probe.exe, all for x86-64 or all for 32-bit x86. Screenshots are left
# in WINDOWS_BUILD_DIR/artefacts/.
#
# Both architectures run in a 64-bit prefix: Wine's 32-bit loader (wine32)
# runs 32-bit programs there the way Windows' WoW64 does.
#
# How the pieces are observed:
# - Window geometry, control texts (the hidden box too) and the focused
#   control come from window-probe.exe, a Windows program run in the same
#   Wine session; the title and the X window's geometry also from xdotool.
# - Wine's X11 driver is set to draw the frame itself and leave window
#   management alone (Decorated=N, Managed=N), so with no window manager the
#   X window is the whole Windows window, caption and border included, and
#   Wine gives it the X input focus: xdotool's keys reach it.
# - Shell launches of an http address go to Wine's winebrowser, which runs
#   the first of the Unix programs named in HKCU\Software\Wine\WineBrowser
#   "Browsers" that it finds on PATH; the default list starts with xdg-open.
#   A stand-in xdg-open first on PATH logs each address with a timestamp.
# - The window at 144 DPI: Wine takes the DPI from the prefix's
#   HKCU\Control Panel\Desktop LogPixels when a program starts, reports it
#   through GetDpiForWindow and GetDeviceCaps, and never stretches a window
#   itself, so the sizes seen are the program's own scaling. Text that does
#   not fit is found in the screenshot: its ink touches the control's edge,
#   or it is narrower than its 96-DPI self times 1.4 (wrapped or cut off).
# - Wine's Microsoft.XMLHTTP decodes a body as UTF-8 whatever its
#   Content-Type says, so the demo site's GBK pages keep only their ASCII
#   intact; the demo chain is all ASCII, so it resolves. A chain with Chinese
#   in it is served in UTF-8 (--utf8).
# - The labels' contrast is measured in the screenshot, in the standard
#   colours and in a high-contrast scheme set in the prefix's registry.
set -u -o pipefail
build=$(cd "$1" && pwd) demo=$2
# The port the build's page address names, as its preset set it.
port=$(sed -n 's/^LICHUAN_PAGE_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' "$build/CMakeCache.txt")
[[ -n $port ]] || { echo "no loopback page address in $build/CMakeCache.txt" >&2; exit 1; }
origin=http://127.0.0.1:$port
artefacts=$build/artefacts
source "$(dirname "$0")/../support/end_to_end.sh"
mkdir -p "$work/bin" "$artefacts"

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Code page 936, as on the program's target systems, until the last part,
# which runs on another. Wine takes it from the locale, which must exist for
# X window titles to come out right.
export LC_ALL=zh_CN.UTF-8
# The prefix is made and set with the 64-bit loader; the programs run with
# the loader of their own architecture.
wine64=/usr/lib/wine/wine64
pe_machine() {  # pe_machine EXE: the COFF machine field, 8664 or 014c
  local header; header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
case $(pe_machine "$build/lichuan.exe") in
  8664) wine=$wine64 ;;
  014c) wine=/usr/lib/wine/wine ;;
  *) echo "lichuan_wine_test.sh: $build/lichuan.exe is not an x86 or x86-64 program" >&2; exit 2 ;;
esac
echo "programs run with $wine"

before_cleanup() { /usr/lib/wine/wineserver64 -k 2>/dev/null; }  # this prefix's wineserver only

within() {  # within NAME LOW HIGH VALUE: LOW <= VALUE <= HIGH (decimals)
  if awk -v l="$2" -v h="$3" -v v="$4" 'BEGIN { exit !(v >= l && v <= h) }'; then passes=$((passes + 1)); else
    failures=$((failures + 1)); printf 'FAIL %s: %s not within [%s, %s]\n' "$1" "$4" "$2" "$3"; fi
}
wait_until() {  # wait_until SECONDS COMMAND...: true once COMMAND succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do ((SECONDS < deadline)) || return 1; sleep 0.2; done
}
win() { "$wine" "$@" 2>/dev/null | tr -d '\r'; }
probe() { win "$build/window-probe.exe" "$@"; }
probe_field() {  # probe_field CONTROL FIELD: one field of a control's line
  probe main | awk -v c="$1" -v f="$2=" '$1 == "control" && $2 == c {
    for (i = 3; i <= NF; i++) if (index($i, f) == 1) { v = substr($0, index($0, $i) + length(f)); if (f != "text=") sub(/ .*/, "", v); print v } }'
}
focused() { probe main | sed -n 's/^focus //p'; }
launches() { [[ -f $work/launches.log ]] && wc -l <"$work/launches.log" || echo 0; }
notice_up() { probe notice >/dev/null; }
main_gone() {  # the program has exited (a zombie until waited for counts)
  local state; state=$(ps -o stat= -p "$app" 2>/dev/null)
  [[ -z $state || $state == Z* ]]
}

# The program's default address names a fixed port, so each demo site takes
# the place of the one before.
restart_site() {  # restart_site [--final-link ADDRESS]
  [[ -n ${site:-} ]] && { kill "$site"; wait "$site" 2>/dev/null; }
  start_site "$port" "$@"
  site=${pids[-1]}
}

click_start_button() {
  local centre; centre=$(probe_field 解析 centre)
  xdotool mousemove "${centre%,*}" "${centre#*,}" click 1
}

# A click that should end in the notice: checks it, keeps a screenshot,
# dismisses it with Enter and checks that nothing was launched.
expect_notice() {  # expect_notice NAME
  local before; before=$(launches)
  click_start_button
  if ! wait_until 30 notice_up; then check "$1: notice shown" shown missing; return; fi
  check "$1: notice text" "item Static 解析异常！" "$(probe notice | grep '^item Static .')"
  check "$1: notice has one button" 1 "$(probe notice | grep -c '^item Button')"
  check "$1: notice caption is an X title" 1 "$(xdotool search --name '^禾岚提示$' | wc -l)"
  import -window root -crop 500x300+262+234 "$artefacts/notice.png"
  xdotool key Return
  wait_until 10 bash -c "! '$wine' '$build/window-probe.exe' notice >/dev/null 2>&1"
  check "$1: notice dismissed by Enter" 0 $?
  sleep 2  # a launch would come within the 1.5 s pause
  check "$1: nothing launched" "$before" "$(launches)"
}

# The controls as the window definition places them at 96 DPI: name,
# visible, position in the client area, size.
definition="透明标签1 1 24,19 48x32|编辑框1 1 72,24 304x24|解析 1 126,56 136x24|标签1 1 16,96 352x24|编辑框2 0 70,56 50x24"
controls_seen() {  # the same, as the running window has them
  probe main | awk '$1 == "control" { sub("visible=", "", $4); sub("at=", "", $5); sub("size=", "", $6)
    printf "%s%s %s %s %s", sep, $2, $4, $5, $6; sep = "|" }'
}
# The controls whose text must fit, and the margin of frame to leave out of
# each when looking for its ink.
texts_to_fit=(透明标签1 编辑框1 解析 标签1)
declare -A frame_width=([透明标签1]=0 [编辑框1]=3 [解析]=3 [标签1]=0)
ink() {  # ink SCREENSHOT CONTROL: "WxH+X+Y" of the dark pixels inside the control, or none
  local centre size w h inset box
  centre=$(probe_field "$2" centre) size=$(probe_field "$2" size) inset=${frame_width[$2]}
  w=$((${size%x*} - 2 * inset)) h=$((${size#*x} - 2 * inset))
  box=$(convert "$1" -crop "${w}x${h}+$((${centre%,*} - ${size%x*} / 2 + inset))+$((${centre#*,} - ${size#*x} / 2 + inset))" \
    +repage -colorspace Gray -threshold 35% -format '%@' info: 2>/dev/null)
  if [[ $box == 0x0* || -z $box ]]; then echo none; else echo "$box ${w}x${h}"; fi
}
# The labels' text against what it is drawn on, at least 4.5 : 1 each.
check_label_contrast() {  # check_label_contrast NAME SCREENSHOT
  local control centre size ratio text background
  for control in 透明标签1 标签1; do
    centre=$(probe_field "$control" centre) size=$(probe_field "$control" size)
    read -r ratio text background < <(bash "$(dirname "$0")/../support/text_contrast.sh" "$2" \
      "$size+$((${centre%,*} - ${size%x*} / 2))+$((${centre#*,} - ${size#*x} / 2))")
    echo "$1: $control $text on $background, contrast $ratio : 1"
    within "$1: $control contrast" 4.5 100000 "${ratio:-0}"
  done
}

# --- The prefix, the display, the stand-in browser --------------------------
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$(date +%s.%N) \$*" >>"$work/launches.log"
EOF
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# The display comes first: Wine's desktop process, started with the prefix,
# keeps whatever display it found for every later program.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_until 10 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$work/display")
started=$SECONDS
"$wine64" wineboot -i >/dev/null 2>&1
"$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
"$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
echo "wine prefix ready in $((SECONDS - started)) s"


# --- lichuan-resolve.exe ----------------------------------------------------
check "resolve: --version is the project version" \
  "lichuan-resolve $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
  "$(win "$build/lichuan-resolve.exe" --version)"
restart_site
out=$(win "$build/lichuan-resolve.exe" "$origin/down_10894615.html"; echo "exit $?")
check "resolve: prints the final address" "$origin/files/lichuan-demo.txt
exit 0" "$out"
err=$("$wine" "$build/lichuan-resolve.exe" "http://127.0.0.1:1/down_10894615.html" 2>&1 >/dev/null | tr -d '\r')
check "resolve: refused connection names the failing call" 1 \
  "$(grep -c '^lichuan-resolve: nothing resolved: hop 1: .*: fetch failed: send: Invoke failed (HRESULT 0x' <<<"$err")"
# A Chinese address goes in and comes out again intact: taken from the wide
# command line, held in CP936, printed as UTF-8.
err=$("$wine" "$build/lichuan-resolve.exe" "$origin/下载/页面.html" 2>&1 >/dev/null | tr -d '\r')
check "resolve: a Chinese address survives the round trip" 1 \
  "$(grep -c "^lichuan-resolve: nothing resolved: hop 1: $origin/下载/页面.html[: ]" <<<"$err")"

# --- lichuan-resolve.exe checking a catalogue --------------------------------
# Workers in parallel, each with its own COM apartment and request objects:
# eight addresses whose pages each take a second, four at a time.
fixed_origin=$origin
start_site 0 --delay 1000; slow_origin=$origin
start_site 0 --delay 60000; hanging_origin=$origin
origin=$fixed_origin
for i in 1 2 3 4 5 6 7 8; do echo "$slow_origin/down_10894615.html#$i"; done >"$work/eight.txt"
resolve_started=$SECONDS
out=$(win "$build/lichuan-resolve.exe" -a "$work/eight.txt" -j 4 --quiet; echo "exit $?")
check "catalogue: eight records in input order" \
  "$(for i in 1 2 3 4 5 6 7 8; do printf '%s\t%s\n' "$slow_origin/down_10894615.html#$i" "$slow_origin/files/lichuan-demo.txt"; done; echo "exit 0")" \
  "$out"
check "catalogue: -j 4 resolves four at a time (24 s one at a time)" yes \
  "$( ((SECONDS - resolve_started < 16)) && echo yes || echo "no: $((SECONDS - resolve_started)) s")"
# Ctrl-C (SIGINT reaches the program as the console's Ctrl-C) once the two
# good records before a hanging address are out.
{ echo "$slow_origin/down_10894615.html#1"; echo "$slow_origin/down_10894615.html#2"
  echo "$hanging_origin/down_10894615.html"; echo "$slow_origin/down_10894615.html#3"; } >"$work/stoppable.txt"
"$wine" "$build/lichuan-resolve.exe" -a "$work/stoppable.txt" -j 2 >"$work/stop-out" 2>"$work/stop-err" &
resolver=$!
wait_until 30 bash -c "[[ \$(tr -d '\r' <'$work/stop-out' | wc -l) -ge 2 ]]"
kill -INT "$resolver"; stop_started=$SECONDS
wait "$resolver"; code=$?
check "Ctrl-C: exit 130 soon, the fetch in flight left behind" "130 yes" \
  "$code $( ((SECONDS - stop_started < 10)) && echo yes)"
check "Ctrl-C: the two finished records, whole" "2 2" \
  "$(tr -d '\r' <"$work/stop-out" | wc -l) $(tr -d '\r' <"$work/stop-out" | grep -c $'\t.*/files/lichuan-demo.txt$')"
check "Ctrl-C: the summary" "lichuan-resolve: stopped by Ctrl-C (SIGINT): 2 resolved, 0 failed, 2 not done" \
  "$(tr -d '\r' <"$work/stop-err")"
# --write-pages: files made new, in an empty or new directory only.
mkdir "$work/used"; echo keep >"$work/used/notes.txt"
err=$("$wine" "$build/lichuan-resolve.exe" -a "$work/eight.txt" --write-pages "$work/used" 2>&1 >/dev/null | tr -d '\r'; echo "exit ${PIPESTATUS[0]}")
check "--write-pages: a directory that holds files is refused" 2 "${err##*exit }"
out=$(win "$build/lichuan-resolve.exe" "$fixed_origin/down_10894615.html" "$fixed_origin/down_10894615.html" \
  --write-pages "$work/pages" --quiet; echo "exit $?")
check "--write-pages: the pages and the index" "000001-hop1.html 000001-hop2.html 000001-hop3.html 000002-hop1.html 000002-hop2.html 000002-hop3.html index.tsv 7" \
  "$(ls "$work/pages" | tr '\n' ' ')$(wc -l <"$work/pages/index.tsv")"

# --check-file: HEAD through the same component as the pages; a file, a 404
# and a page where the file should be told apart. The sizes are what the
# site sends (Content-Length), asked on this side.
start_site 0 --final-link "$fixed_origin/files/missing.zip"; missing_origin=$origin
start_site 0 --final-link "$fixed_origin/down_10894615.html"; page_origin=$origin
origin=$fixed_origin
length() { curl -sI "$1" | tr -d '\r' | sed -n 's/^[Cc]ontent-[Ll]ength: //p'; }
printf '%s/down_10894615.html\n' "$fixed_origin" "$missing_origin" "$page_origin" >"$work/files.txt"
files_expected="$(printf '%s\t%s\t\t%s\t%s\t%s\n' "$fixed_origin/down_10894615.html" \
  "$fixed_origin/files/lichuan-demo.txt" "$(length "$fixed_origin/files/lichuan-demo.txt")" text/plain lichuan-demo.txt
  printf '%s\t%s\t%s\t\t\t%s\n' "$missing_origin/down_10894615.html" "$fixed_origin/files/missing.zip" \
    "file: HTTP 404" missing.zip
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$page_origin/down_10894615.html" "$fixed_origin/down_10894615.html" \
    "file: a text/html page, not a file" "$(length "$fixed_origin/down_10894615.html")" text/html down_10894615.html)"
out=$(win "$build/lichuan-resolve.exe" -a "$work/files.txt" --check-file --quiet --journal "$work/journal.jsonl"
  echo "exit $?")
check "--check-file: a file, a 404 and a page told apart" "$files_expected
exit 1" "$out"
check "--check-file: one HEAD decides" \
  "file: $fixed_origin/files/lichuan-demo.txt (HTTP 200, $(length "$fixed_origin/files/lichuan-demo.txt") bytes, text/plain, 1 request): lichuan-demo.txt" \
  "$("$wine" "$build/lichuan-resolve.exe" --check-file --trace "$fixed_origin/down_10894615.html" 2>&1 >/dev/null |
    tr -d '\r' | grep '^file: ')"
# --journal: read back from its end on the second run; the file passed,
# so it comes from the journal, and the failures are checked again.
err=$("$wine" "$build/lichuan-resolve.exe" -a "$work/files.txt" --check-file --journal "$work/journal.jsonl" \
  2>&1 >"$work/journal-out" | tr -d '\r')
check "--journal: the second run takes the file from the journal" \
  "$files_expected|lichuan-resolve: 1 resolved (1 from the journal), 2 failed" \
  "$(tr -d '\r' <"$work/journal-out")|$(head -n 1 <<<"$err")"

# --- The window at start ----------------------------------------------------
"$wine" "$build/lichuan.exe" >"$work/app.log" 2>&1 &
app=$!; pids+=("$app")
wait_until 30 bash -c "xdotool search --name '砾川' >/dev/null" || { echo "no window appeared: $(cat "$work/app.log")"; ps -o pid,stat,args -p "$app"; xdotool search --name . getwindowname %@; exit 1; }
sleep 1  # let it paint before the screenshot
x_window=$(xdotool search --name '砾川' | head -1)
check "X title" "砾川网盘下载工具v5.2 永久免费" "$(xdotool getwindowname "$x_window")"

read -r _ sw sh < <(probe main | grep '^screen ')
check "centred by (screen - size) / 2" "window $(((sw - 392) / 2)) $(((sh - 150) / 2)) 392 150" "$(probe main | grep '^window ')"
check "X geometry agrees" "$(((sw - 392) / 2)),$(((sh - 150) / 2)) 392x150" \
  "$(xdotool getwindowgeometry "$x_window" | awk '/Position/ { p = $2 } /Geometry/ { g = $2 } END { print p, g }')"
check "X focus on the window" "$x_window" "$(xdotool getwindowfocus)"
check "frame: fixed, minimise box, no maximise box, own taskbar button" \
  "frame caption=1 sysmenu=1 minimizebox=1 maximizebox=0 thickframe=0 appwindow=1 topmost=0" "$(probe main | grep '^frame ')"
check "default address in 编辑框1" "$origin/down_10894615.html" "$(probe_field 编辑框1 text)"
check "focus in 编辑框1" 编辑框1 "$(focused)"
check "controls where the definition puts them" "$definition" "$(controls_seen)"
check "labels and caption" "地址：|开始下载|获取更多最新破解软件，请关注微信：qelmorv42" \
  "$(probe_field 透明标签1 text)|$(probe_field 解析 text)|$(probe_field 标签1 text)"
import -window root "$work/screen-96.png"
convert "$work/screen-96.png" -crop 392x150+$(((sw - 392) / 2))+$(((sh - 150) / 2)) +repage "$artefacts/main-window.png"
declare -A ink_width_96
for control in "${texts_to_fit[@]}"; do
  box=$(ink "$work/screen-96.png" "$control")
  echo "96 DPI: $control ink $box"
  check "96 DPI: $control shows its text" 1 "$([[ $box != none ]] && echo 1)"
  ink_width_96[$control]=${box%%x*}
done
check_label_contrast "standard colours" "$work/screen-96.png"

# --- Keys: Tab and Shift+Tab between the two tab stops, Enter does nothing --
order=""
for key in Tab Tab shift+Tab shift+Tab; do xdotool key "$key"; sleep 0.3; order+="$key>$(focused) "; done
check "Tab order" "Tab>解析 Tab>编辑框1 shift+Tab>解析 shift+Tab>编辑框1 " "$order"
xdotool key Return; sleep 2
check "Enter: no launch" 0 "$(launches)"
check "Enter: no notice" 1 "$(notice_up; echo $?)"

# --- A click resolves and launches twice, 1.5 s apart -----------------------
click_start_button
wait_until 30 test "$(launches)" -ge 2
sleep 2  # a third launch would be a fault
check "two launches of the final address" "$origin/files/lichuan-demo.txt
$origin/files/lichuan-demo.txt" "$(cut -d' ' -f2- "$work/launches.log")"
within "pause between the launches (s)" 1.3 6 "$(awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }' "$work/launches.log")"
check "the second result went through 编辑框2" "$origin/files/lichuan-demo.txt" "$(probe_field 编辑框2 text)"
check "编辑框2 stays hidden" 0 "$(probe_field 编辑框2 visible)"

# --- Hostile final links are never launched ---------------------------------
restart_site --final-link "file:///etc/passwd"
expect_notice "file: link"
restart_site --final-link 'C:\windows\system32\calc.exe'
expect_notice "local program"

# --- Empty address: the notice, nothing launched ----------------------------
restart_site
# Clicked into, then arriving there by Tab, which selects it all.
centre=$(probe_field 编辑框1 centre)
xdotool mousemove "${centre%,*}" "${centre#*,}" click 1; sleep 0.3
xdotool key Tab; sleep 0.3; xdotool key shift+Tab; sleep 0.3
xdotool key BackSpace; sleep 0.3
check "编辑框1 emptied" "" "$(probe_field 编辑框1 text)"
expect_notice "empty address"

# --- Esc closes the window and the program ends -----------------------------
centre=$(probe_field 编辑框1 centre)
xdotool mousemove "${centre%,*}" "${centre#*,}" click 1 type "typing"
xdotool key Escape
if wait_until 15 main_gone; then
  wait "$app"
  check "Esc ends the program with status 0" 0 $?
else
  check "Esc ends the program" ended running
fi

# --- A high-contrast scheme: white text on a black button face --------------
# Wine reads the system colours from the prefix's registry when its session
# starts; the running session keeps those it read.
end_session() { /usr/lib/wine/wineserver64 -k 2>/dev/null; /usr/lib/wine/wineserver64 -w 2>/dev/null; }
end_session
colours='HKCU\Control Panel\Colors'
saved_colours=$("$wine64" reg query "$colours" 2>/dev/null | tr -d '\r' | awk '$1 == "ButtonFace" || $1 == "ButtonText"')
"$wine64" reg add "$colours" /v ButtonFace /d "0 0 0" /f >/dev/null 2>&1
"$wine64" reg add "$colours" /v ButtonText /d "255 255 255" /f >/dev/null 2>&1
"$wine" "$build/lichuan.exe" >"$work/app-contrast.log" 2>&1 &
app=$!; pids+=("$app")
if wait_until 30 probe main; then
  sleep 1  # let it paint before the screenshot
  import -window root "$work/screen-contrast.png"
  convert "$work/screen-contrast.png" -crop 392x150+$(((sw - 392) / 2))+$(((sh - 150) / 2)) +repage "$artefacts/main-window-high-contrast.png"
  check_label_contrast "high contrast" "$work/screen-contrast.png"
  xdotool key Escape
  wait_until 15 main_gone
  check "high contrast: Esc ends the program" 0 $?
else
  check "high contrast: window shown" shown "missing: $(cat "$work/app-contrast.log")"
fi
for value in ButtonFace ButtonText; do
  saved=$(awk -v v="$value" '$1 == v { sub(/^[^ ]+ +[^ ]+ +/, ""); print }' <<<"$saved_colours")
  if [[ -n $saved ]]; then "$wine64" reg add "$colours" /v "$value" /d "$saved" /f >/dev/null 2>&1
  else "$wine64" reg delete "$colours" /v "$value" /f >/dev/null 2>&1; fi
done
end_session

# --- At 144 DPI (150 %) ------------------------------------------------------
"$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
"$wine" "$build/lichuan.exe" >"$work/app-144.log" 2>&1 &
app=$!; pids+=("$app")
if wait_until 30 bash -c "xdotool search --name '砾川' >/dev/null"; then
  sleep 1  # let it paint before the screenshot
  check "144 DPI: outer size 588 x 225, centred by (screen - size) / 2" \
    "window $(((sw - 588) / 2)) $(((sh - 225) / 2)) 588 225" "$(probe main | grep '^window ')"
  # Every position and size is the definition's times 1.5, give or take a
  # pixel of rounding.
  expected=$(tr '|' '\n' <<<"$definition") seen=$(controls_seen | tr '|' '\n')
  while read -r name visible at size; do
    line=$(grep "^$name " <<<"$seen")
    read -r _ seen_visible seen_at seen_size <<<"$line"
    check "144 DPI: $name visible as defined" "$visible" "${seen_visible:-}"
    for pair in "${at%,*} ${seen_at%,*} left" "${at#*,} ${seen_at#*,} top" \
      "${size%x*} ${seen_size%x*} width" "${size#*x} ${seen_size#*x} height"; do
      read -r defined actual what <<<"$pair"
      within "144 DPI: $name $what ($defined at 96 DPI)" $((defined * 3 / 2 - 1)) $((defined * 3 / 2 + 1)) "$actual"
    done
  done <<<"$expected"
  import -window root "$work/screen-144.png"
  convert "$work/screen-144.png" -crop 588x225+$(((sw - 588) / 2))+$(((sh - 225) / 2)) +repage "$artefacts/main-window-144.png"
  # A text fits when its ink keeps off the control's right and bottom edges
  # and it is about as much wider than at 96 DPI as its font is larger.
  for control in "${texts_to_fit[@]}"; do
    read -r box area <<<"$(ink "$work/screen-144.png" "$control")"
    echo "144 DPI: $control ink $box ${area:-}"
    if [[ $box == none ]]; then check "144 DPI: $control shows its text" shown none; continue; fi
    IFS='x+' read -r iw ih ix iy <<<"$box"
    IFS='x' read -r aw ah <<<"$area"
    check "144 DPI: $control text keeps off the right and bottom edges" 1 \
      "$(((ix + iw < aw && iy + ih < ah) ? 1 : 0))"
    within "144 DPI: $control text width over 1.4 x its 96-DPI width (${ink_width_96[$control]:-?} px)" \
      "$(awk -v w="${ink_width_96[$control]:-0}" 'BEGIN { print 1.4 * w }')" 100000 "$iw"
  done
  xdotool key Escape
  wait_until 15 main_gone
  check "144 DPI: Esc ends the program" 0 $?
else
  check "144 DPI: window shown" shown "missing: $(cat "$work/app-144.log")"
fi

# --- A system whose ANSI code page is not 936 --------------------------------
# Texts are held in code page 936 whatever code page the system runs in.
# Wine takes the code page from the locale when its session starts: C.UTF-8
# gives another. A Chinese final link on a UTF-8 page reaches the console and
# the shell intact, through 编辑框2 and back.
"$wine64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
end_session
export LC_ALL=C.UTF-8
code_page=$(probe codepage)
echo "C.UTF-8: the system's ANSI code page is $code_page"
check "C.UTF-8: the system's ANSI code page ($code_page) is not 936" 1 "$([[ -n $code_page && $code_page != 936 ]] && echo 1)"
chinese_link=$origin/软件/工具.zip
restart_site --utf8 --final-link "$chinese_link"
check "C.UTF-8: resolve prints the Chinese final link" "$chinese_link" \
  "$(win "$build/lichuan-resolve.exe" "$origin/down_10894615.html")"
rm -f "$work/launches.log"
"$wine" "$build/lichuan.exe" >"$work/app-c.log" 2>&1 &
app=$!; pids+=("$app")
if wait_until 30 probe main; then
  sleep 1
  click_start_button
  wait_until 30 test "$(launches)" -ge 2
  sleep 2  # a third launch would be a fault
  check "C.UTF-8: both launches open the Chinese final link" "$chinese_link
$chinese_link" "$(cut -d' ' -f2- "$work/launches.log" 2>/dev/null)"
  xdotool key Escape
  wait_until 15 main_gone
  check "C.UTF-8: Esc ends the program" 0 $?
else
  check "C.UTF-8: window shown" shown "missing: $(cat "$work/app-c.log")"
fi

echo "$passes passed, $failures failed ($((SECONDS - started)) s)"
[[ $failures -eq 0 ]]
