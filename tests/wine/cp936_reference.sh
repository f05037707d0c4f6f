#!/usr/bin/env bash
# Set-up of the cp936_windows test: cross-builds cp936_reference.cpp for
# Windows and runs it under Wine, in a Wine prefix of its own in DIR, to
# write DIR/cp936.bin. Without the MinGW-w64 compiler or Wine, writes
# nothing: the test then skips and says why.
# usage: cp936_reference.sh SOURCE DIR
set -euo pipefail
source=$1 dir=$2
compiler=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
if [[ -z $compiler || -z $wine ]]; then
  echo "no MinGW-w64 compiler or no Wine (scripts/install-packages.sh windows): the CP936 comparison will skip"
  exit 0
fi
mkdir -p "$dir"
[[ $dir/cp936.bin -nt $source ]] && exit 0
"$compiler" -std=c++20 -O1 -static -Wall -Wextra -Werror -o "$dir/cp936_reference.exe" "$source"
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
rm -f "$dir/cp936.bin"
timeout 300 "$wine" "$dir/cp936_reference.exe" "Z:$dir/cp936.bin"
[[ -s $dir/cp936.bin ]]
