#!/usr/bin/env bash
# The driver's signed marker tables end to end: a build with a channel on a
# loopback server, its key pair made by the test set-up (nothing committed).
# usage: markers_channel_test.sh LICHUAN_RESOLVE_CHANNEL LICHUAN_RESOLVE DEMO_SITE KEY_DIR PORT SITE
set -u
resolve=$1 plain=$2 demo=$3 keys=$4 port=$5 site=$6
source "$(dirname "$0")/../support/end_to_end.sh"
export XDG_STATE_HOME=$work/state

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}
tab=$'\t'
# publish VERSION [EXPIRES] [SITE]: the table for the changed site, signed as a maintainer signs it
publish() {
  {
    printf 'version\t%s\nexpires\t%s\nsite\t%s\n' "$1" "${2:-2099-01-01T00:00:00Z}" "${3:-$site}"
    "$plain" --print-markers | grep '^1'"$tab"
    printf '2\t<li class="dz_fast"><a href="\t" id="downfile"\n'
    "$plain" --print-markers | grep '^3'"$tab"
  } >"$work/served/hop_markers.txt"
  openssl dgst -sha256 -sign "$keys/maintainer.key" -out "$work/served/hop_markers.txt.sig" \
    "$work/served/hop_markers.txt"
}

# The table's server, logging every request.
mkdir -p "$work/served"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q 'Serving HTTP' "$work/server.log" && break; sleep 0.05; done
requests() { grep -c '"GET ' "$work/server.log"; }

start_site 0 --template class
page=$origin/down_10894615.html

run "$page"
check "the built-in table fails on the changed site" "1" "$code"
run --print-markers
check "--print-markers: the built-in table at first" "# table in use: built-in" "$(head -1 <<<"$out")"
check "walks and --print-markers fetch nothing" 0 "$(requests)"

publish 2
run --verify-markers "$work/served/hop_markers.txt"
check "--verify-markers: a good table" "0 lichuan-resolve: $work/served/hop_markers.txt: accepted: version 2, expires 2099-01-01T00:00:00Z, site $site" "$code $err"
run --update-markers
check "--update-markers: accepted" 0 "$code"
check "--update-markers: the versions before and after" \
  "lichuan-resolve: markers before: version 1 (built-in), no expiry
lichuan-resolve: markers after: version 2 (kept), expires 2099-01-01T00:00:00Z" "$(grep 'markers before\|markers after' <<<"$err")"
check "--update-markers: hop 2's start marker, old and new" 'hop 2 start marker:
  old <li class="xzdz_6"><a href="
  new <li class="dz_fast"><a href="' "$(grep -A2 '^hop' <<<"$err")"
check "kept: the table and its signature" "$(cat "$work/served/hop_markers.txt")" \
  "$(cat "$XDG_STATE_HOME/lichuan/hop_markers.txt")"
check "kept: the directory is the user's alone" 700 "$(stat -c %a "$XDG_STATE_HOME/lichuan")"
run "$page"
check "the kept table resolves the changed site" "0 $origin/files/lichuan-demo.txt" "$code $out"
run --print-markers
check "--print-markers names the kept table" "# table in use: kept, $XDG_STATE_HOME/lichuan/hop_markers.txt
# version: 2
# expires: 2099-01-01T00:00:00Z" "$(grep '^#' <<<"$out")"
check "--print-markers prints its lines" "$(cat "$work/served/hop_markers.txt")" "$(grep -v '^#' <<<"$out")"
run --markers <("$plain" --print-markers) "$page"
check "--markers still overrides the kept table" 1 "$code"

# Nothing changed: the server answers 304 and the signature is not asked for.
before=$(requests)
run --update-markers
check "--update-markers, nothing changed: exit 0, a 304" \
  "0 lichuan-resolve: markers: unchanged (the server answered 304 Not Modified)" "$code $(head -1 <<<"$err")"
check "--update-markers, nothing changed: one request, answered 304" "$((before + 1)) 1" \
  "$(requests) $(tail -1 "$work/server.log" | grep -c '"GET /hop_markers.txt HTTP/1.1" 304')"

# A refused table: one line that says why, exit 1, the kept table in use.
publish 1
touch -d '+1 hour' "$work/served/hop_markers.txt"
run --update-markers
check "--update-markers, rollback: refused in one line" \
  "1 lichuan-resolve: markers update refused: version 1 is not above 2, accepted before" "$code $(head -1 <<<"$err")"
run --verify-markers "$work/served/hop_markers.txt"
check "--verify-markers, against the built-in version only" \
  "1 lichuan-resolve: $work/served/hop_markers.txt: refused: version 1 is not above 1, the built-in table's" \
  "$code $err"
run "$page"
check "the kept table still in use" "0 $origin/files/lichuan-demo.txt" "$code $out"
printf '# edited\n' >>"$work/served/hop_markers.txt"
run --verify-markers "$work/served/hop_markers.txt"
check "--verify-markers: an edited table" \
  "1 lichuan-resolve: $work/served/hop_markers.txt: refused: the signature does not verify with the built-in key" \
  "$code $err"

# The kept table edited on disk is not used at the next start.
printf '# edited\n' >>"$XDG_STATE_HOME/lichuan/hop_markers.txt"
run "$page"
check "a kept table changed on disk: not used, said" \
  "1 lichuan-resolve: markers: the kept table is not used: the signature does not verify with the built-in key" \
  "$code $(head -1 <<<"$err")"

# The README's steps 5 to 7, run as written: a proposal made ready, signed
# with the maintainer's key, checked and published; the driver takes it.
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
publish_block=$(awk 'index($0, "<!-- publish") == 1 { on = 1; next }
  on && /^    / { print substr($0, 5); next } on { exit }' "$readme")
check "the README holds the publishing steps" 1 "$(grep -c 'lichuan-resolve --verify-markers' <<<"$publish_block")"
mkdir -p "$work/maintainer" "$work/bin"
ln -s "$resolve" "$work/bin/lichuan-resolve"
cp "$keys/maintainer.key" "$work/maintainer/"
grep -v '^#' "$work/served/hop_markers.txt" | grep $'^[123]\t' >"$work/maintainer/markers-proposed.txt"
rm -rf "$XDG_STATE_HOME"
(cd "$work/maintainer" && PATH=$work/bin:$PATH version=3 site=$site web_root=$work/served bash -e -c "$publish_block") \
  >"$work/publish.out" 2>&1
check "publishing: the steps run to their end" "0" "$?"
check "publishing: checked before it goes out" 1 "$(grep -c 'hop_markers.txt: accepted: version 3' "$work/publish.out")"
run --update-markers
check "publishing: the driver takes the published table" \
  "0 lichuan-resolve: markers: version 3 accepted, kept in $XDG_STATE_HOME/lichuan" "$code $(head -1 <<<"$err")"
run "$page"
check "publishing: the changed site resolves with it" "0 $origin/files/lichuan-demo.txt" "$code $out"

"$plain" --update-markers 2>"$work/err"
check "a build without a channel: --update-markers exit 2" \
  "2 lichuan-resolve: --update-markers: this build has no markers channel: it was built without LICHUAN_MARKERS_URL and LICHUAN_MARKERS_KEY" \
  "$? $(cat "$work/err")"
finish
