#!/usr/bin/env bash
# The marker table kept up with the site: --print-markers, --markers FILE.
# usage: marker_maintenance_test.sh LICHUAN_RESOLVE DEMO_SITE HOP_MARKERS_FILE IMAGE_HOST
set -u
resolve=$1 demo=$2 markers_file=$3 image_host=$4
source "$(dirname "$0")/../testing/end_to_end.sh"

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}

# The table the program uses is the repository's file, placeholder filled.
run --print-markers
check "--print-markers: exit" 0 "$code"
check "--print-markers is the repository's table" \
  "$(grep -v '^#' "$markers_file" | grep -v '^$' | sed "s/{IMAGE_HOST}/$image_host/g")" "$out"
"$resolve" --print-markers >"$work/same.txt"
run --markers "$work/same.txt" --print-markers
check "--print-markers reads back as the same table" "0 $(cat "$work/same.txt")" "$code $out"

# A table given at run time is the one the walk cuts with: the site's hop 2
# end marker changed, the built-in table fails and the new one resolves, for
# one address and for a catalogue.
start_site 0 --alter-hop 2
sed 's/id="downfile"$/id="downfile-v2"/' "$work/same.txt" >"$work/v2.txt"
run "$origin/down_10894615.html"
check "altered site, built-in markers: exit" 1 "$code"
run --markers "$work/v2.txt" "$origin/down_10894615.html"
check "altered site, --markers: resolves" "0 $origin/files/lichuan-demo.txt" "$code $out"
run --markers "$work/v2.txt" --quiet "$origin/down_10894615.html" "$origin/down_10894615.html"
check "altered site, --markers, catalogue" "0 2" "$code $(grep -c "	$origin/files/lichuan-demo.txt$" <<<"$out")"

# A table that cannot be used is refused, naming the line, before anything
# is fetched or written.
tab=$'\t'
bad() {  # bad NAME FILE-CONTENT EXPECTED-MESSAGE
  printf '%s' "$2" >"$work/bad.txt"
  run --markers "$work/bad.txt" --write-pages "$work/pages.$RANDOM" -a "$work/addresses"
  check "refused table, $1" "2 lichuan-resolve: --markers: $work/bad.txt$3" "$code $err"
  check "refused table, $1: nothing fetched" "" "$(ls -d "$work"/pages.* 2>/dev/null)$out"
}
echo "$origin/down_10894615.html" >"$work/addresses"
bad "a hop missing" "1${tab}a${tab}b"$'\n'"3${tab}c${tab}d"$'\n' ": no line for hop 2"
bad "two fields" "1${tab}a${tab}b"$'\n'"2${tab}c"$'\n' ":2: not HOP<TAB>START<TAB>END"
bad "an empty marker" "1${tab}a${tab}b"$'\n'"2${tab}${tab}c"$'\n'"3${tab}c${tab}d"$'\n' \
  ":2: the start marker is empty"
bad "not convertible" "1${tab}a${tab}b"$'\n'"2${tab}c${tab}d"$'\n'"3${tab}c${tab}😀"$'\n' \
  ":3: the end marker is not UTF-8 or holds a character CP936 cannot hold"
run --markers "$work/none.txt" "$origin/down_10894615.html"
check "a table that is not there" "2 lichuan-resolve: --markers: $work/none.txt: cannot read: No such file or directory" \
  "$code $err"

finish
