#!/usr/bin/env bash
# The install rules: installs the build into a scratch DESTDIR under the
# prefix /usr, checks the tree against the freedesktop.org layout, validates
# the desktop entry and the AppStream metadata, and runs the installed
# lichuan-resolve against a demo site on 127.0.0.1.
# usage: linux_install_test.sh BUILD_DIR DEMO_SITE APPLICATION_ID VERSION
set -u
build=$1 demo=$2 id=$3 version=$4
for tool in desktop-file-validate appstreamcli identify; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is not installed"; exit 1; }
done

source "$(dirname "$0")/../support/end_to_end.sh"

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { echo "FAIL cmake --install: $(cat "$work/install.log")"; exit 1; }

# Exactly these files: the two programs and their data, no demo site, no tests.
icons=/usr/share/icons/hicolor
expected=(
  /usr/bin/lichuan /usr/bin/lichuan-resolve
  "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
  "$icons/scalable/apps/$id.svg"
  /usr/share/man/man1/lichuan.1.gz /usr/share/man/man1/lichuan-resolve.1.gz
  /usr/share/doc/lichuan/copyright /usr/share/doc/lichuan/changelog.gz
)
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("$icons/${size}x$size/apps/$id.png"); done
check "installed files" "$(printf '%s\n' "${expected[@]}" | sort)" "$(cd "$root" && find . -type f | sed 's|^\.||' | sort)"
check "programs are executable" "755 755" "$(stat -c %a "$root/usr/bin/lichuan" "$root/usr/bin/lichuan-resolve" | paste -sd' ')"

for size in "${sizes[@]}"; do
  check "${size}px icon is ${size}x$size with alpha" "${size}x$size srgba" \
    "$(identify -format '%wx%h %[channels]' "$root$icons/${size}x$size/apps/$id.png" 2>&1)"
done

desktop=$root/usr/share/applications/$id.desktop
check "desktop-file-validate reports nothing" "" "$(desktop-file-validate "$desktop" 2>&1)"
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "desktop entry: name, program, icon, window class" "砾川网盘下载工具|lichuan|$id|$id" \
  "$(entry Name)|$(entry Exec)|$(entry Icon)|$(entry StartupWMClass)"
check "desktop entry: categories, terminal, startup notification" "Network;FileTransfer;|false|true" \
  "$(entry Categories)|$(entry Terminal)|$(entry StartupNotify)"
check "desktop entry: an English and a Chinese comment" "2" \
  "$(grep -cE '^Comment(\[zh_CN\])?=.' "$desktop")"

metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1
check "appstreamcli validate --no-net passes, no warnings" "0" "$?$(grep -E '^[EW]:' "$work/appstream.log")"
check "metainfo: id, launchable, release" "$id $id.desktop $version" \
  "$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p; s|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p;
            s|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | paste -sd' ')"

installed=$root/usr/bin/lichuan-resolve
check "installed lichuan-resolve --version" 1 "$("$installed" --version | grep -cF "$version")"
# The manual page names every option the program's --help does, and its
# version.
page=$(zcat "$root/usr/share/man/man1/lichuan-resolve.1.gz" | sed 's/\\f[BIRP]//g; s/\\[,/]//g; s/\\-/-/g')
options=$("$installed" --help | grep -oE '(^|[ ,[])--?[a-z][a-z-]*' | sed 's/^[ ,[]//' | sort -u)
check "--help names options" 1 "$([[ $(wc -l <<<"$options") -ge 10 ]] && echo 1)"
check "man lichuan-resolve names every option of --help" "" \
  "$(while read -r option; do grep -qE -e "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$page" || echo "$option"; done <<<"$options" | paste -sd' ')"
check "man lichuan-resolve is of this version" 1 "$(grep -c "^\.TH .*\"lichuan-resolve $version\"" <<<"$page")"
start_site 0
check "installed lichuan-resolve against the demo site" "$origin/files/lichuan-demo.txt" \
  "$(no_proxy='*' NO_PROXY='*' timeout 30 "$installed" "$origin/down_10894615.html" 2>&1)"

finish
