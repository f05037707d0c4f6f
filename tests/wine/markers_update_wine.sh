#!/usr/bin/env bash
# Signed marker tables on Windows, under Wine: the table fetched through the
# request component, verified by CNG and kept under a Windows path, against
# a loopback table server; each case what the Linux build says. Skips (77)
# without the MinGW-w64 compiler or Wine.
# usage: markers_update_wine.sh SOURCE_DIR GENERATED_DIR WORK_DIR PORT
set -u
source_dir=$1 generated=$2 dir=$3 port=$4
compiler=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
if [[ -z $compiler || -z $wine ]]; then
  echo "no MinGW-w64 compiler or no Wine (scripts/install-packages.sh windows): skipped"
  exit 77
fi
rm -rf "$dir/served" "$dir/prefix/drive_c/state"
mkdir -p "$dir/served"
sources=(tests/wine/markers_update_probe.cpp web/markers_update.cpp web/marker_table.cpp web/built_in_markers.cpp
  web/utc_time.cpp web/der_signature.cpp
  web/signature_check_win32.cpp web/fetch/xmlhttp/small_file_fetch.cpp web/fetch/xmlhttp/ole.cpp web/markers_state_win32.cpp
  web/fetch/xmlhttp/fetch_session.cpp encoding/cp936_utf8_win32.cpp encoding/wide_text_win32.cpp text/text_operations.cpp
  text/occurrence_search.cpp)
"$compiler" -std=c++20 -O1 -static -Wall -Wextra -Werror -I"$source_dir" -I"$generated" -o "$dir/markers-update-probe.exe" \
  "${sources[@]/#/$source_dir/}" -lole32 -loleaut32 -luuid -luser32 -lbcrypt -lcrypt32 ||
  { echo "FAIL the probe did not build"; exit 1; }
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX/drive_c/state"

cd "$dir"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out maintainer.key 2>/dev/null
openssl pkey -in maintainer.key -pubout -out maintainer.pub
python3 -u -m http.server --bind 127.0.0.1 --directory served "$port" >server.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 200); do grep -q 'Serving HTTP' server.log && break; sleep 0.05; done

publish() {  # publish VERSION [TAMPER]: the table of VERSION, signed; TAMPER appends a line after signing
  printf 'version\t%s\nexpires\t2099-01-01T00:00:00Z\nsite\twww.lichuan.example\n1\ta\tb\n2\tc%s\td\n3\te\tf\n' \
    "$1" "$1" >served/hop_markers.txt
  openssl dgst -sha256 -sign maintainer.key -out served/hop_markers.txt.sig served/hop_markers.txt
  [[ -n ${2-} ]] && printf '# %s\n' "$2" >>served/hop_markers.txt
  fresh
}
changes=0
fresh() {  # a Last-Modified later than any before, so that no If-Modified-Since gets a 304
  changes=$((changes + 1))
  touch -d "+$changes minutes" served/hop_markers.txt
}
failures=0 passes=0
# Case | how the table is served | the probe's two lines
while IFS='|' read -r what serve expected; do
  eval "$serve"
  actual=$(timeout 120 "$wine" markers-update-probe.exe "http://127.0.0.1:$port/hop_markers.txt" Z:"$dir/maintainer.pub" \
    www.lichuan.example 'C:\state\lichuan' 2>&1 | tr -d '\r' | paste -sd'|')
  if [[ $actual == "$expected" ]]; then passes=$((passes + 1)); else
    failures=$((failures + 1)); printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$what" "$expected" "$actual"; fi
done <<'CASES'
a signed newer table, accepted|publish 4|markers: version 4 accepted, kept in C:\state\lichuan|version 4 (kept), expires 2099-01-01T00:00:00Z
nothing changed: a 304|:|markers: unchanged (the server answered 304 Not Modified)|version 4 (kept), expires 2099-01-01T00:00:00Z
a lower version (rollback)|publish 3|markers update refused: version 3 is not above 4, accepted before|version 4 (kept), expires 2099-01-01T00:00:00Z
changed after signing|publish 5 edited|markers update refused: the signature does not verify with the built-in key|version 4 (kept), expires 2099-01-01T00:00:00Z
10 MB of table|head -c 10000000 /dev/zero >served/hop_markers.txt; fresh|markers update failed: the table: larger than 64 KiB|version 4 (kept), expires 2099-01-01T00:00:00Z
unsigned|publish 6; rm served/hop_markers.txt.sig|markers update failed: the signature: HTTP status 404|version 4 (kept), expires 2099-01-01T00:00:00Z
CASES
echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
