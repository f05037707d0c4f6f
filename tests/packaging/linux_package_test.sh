#!/usr/bin/env bash
# The Debian package: builds it with CPack, runs lintian on it (errors fail),
# and when CI=true (a disposable machine) installs it with apt-get, runs the
# installed lichuan-resolve against a demo site on 127.0.0.1, starts the
# installed lichuan in Xvfb, checks that its window carries the desktop
# entry's WM_CLASS, and removes the package again.
# usage: linux_package_test.sh  (from anywhere; builds the linux preset)
set -u
cd "$(dirname "$0")/../.."
build=build/linux
cmake --preset linux >/dev/null && cmake --build --preset linux --target package >"$build/package.log" 2>&1 ||
  { cat "$build/package.log" >&2; echo "FAIL the package did not build" >&2; exit 1; }

demo=$build/lichuan-demo-site
source tests/support/end_to_end.sh

# The package's name comes from the project version, patch level 0 if unnamed.
version=$(sed -n 's/#define LICHUAN_VERSION "\(.*\)"/\1/p' "$build/generated/version.h")
[[ $version == *.*.* ]] || version=$version.0
package=$build/lichuan_${version}_amd64.deb
check "package file" 1 "$([[ -f $package ]] && echo 1)"
[[ -f $package ]] || finish
check "section, dependencies worked out" "net 1" \
  "$(dpkg-deb -f "$package" Section) $(dpkg-deb -f "$package" Depends | grep -c 'libgtk-3-0.*libc6\|libc6.*libgtk-3-0')"

lintian --info "$package" >"$work/lintian.log" 2>&1
grep -E '^[EW]: ' "$work/lintian.log"
check "lintian: no errors" "" "$(grep '^E: ' "$work/lintian.log")"
check "lintian: no warnings beyond those docs/building.md lists" "" "$(grep '^W: ' "$work/lintian.log")"

if [[ ${CI:-} != true ]]; then
  echo "not CI: installing the package skipped"
  finish
fi

id=$(sed -n 's/#define LICHUAN_APPLICATION_ID "\(.*\)"/\1/p' "$build/generated/application_id.h")
# Removed again on exit, whatever happens in between.
before_cleanup() { DEBIAN_FRONTEND=noninteractive apt-get purge -y lichuan >/dev/null 2>&1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y "./$package" >"$work/apt.log" 2>&1
check "apt-get install ./$(basename "$package")" "install ok installed" "$(dpkg-query -W -f='${Status}' lichuan 2>&1)"
check "installed where the package says" "/usr/bin/lichuan /usr/bin/lichuan-resolve /usr/share/applications/$id.desktop" \
  "$(dpkg -L lichuan | grep -E '^/usr/bin/|\.desktop$' | sort | paste -sd' ')"

start_site 0
check "installed lichuan-resolve against the demo site" "$origin/files/lichuan-demo.txt" \
  "$(no_proxy='*' NO_PROXY='*' timeout 30 /usr/bin/lichuan-resolve "$origin/down_10894615.html" 2>&1)"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$work/display")
GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory /usr/bin/lichuan >"$work/lichuan.log" 2>&1 &
lichuan_pid=$!
pids+=($lichuan_pid)
window=$(timeout 15 xdotool search --sync --onlyvisible --classname "^$id\$" | head -1)
check "installed lichuan: a window whose WM_CLASS is the desktop entry's" "\"$id\", \"$id\"" \
  "$( [[ -n $window ]] && xprop -id "$window" WM_CLASS | sed 's/.*= //')"
check "the desktop entry's StartupWMClass" "$id" "$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")"
kill "$lichuan_pid"

DEBIAN_FRONTEND=noninteractive apt-get purge -y lichuan >"$work/apt.log" 2>&1
check "package removed" "" "$(ls /usr/bin/lichuan /usr/bin/lichuan-resolve 2>/dev/null)"
finish
