#!/usr/bin/env bash
# The marker table kept up with the site: --print-markers, --markers FILE.
# usage: marker_maintenance_test.sh LICHUAN_RESOLVE DEMO_SITE HOP_MARKERS_FILE IMAGE_HOST
set -u
resolve=$1 demo=$2 markers_file=$3 image_host=$4
source "$(dirname "$0")/../support/end_to_end.sh"

run() {  # run ARGS...: sets $out $err $code
  "$resolve" "$@" >"$work/out" 2>"$work/err"; code=$?
  out=$(cat "$work/out"); err=$(cat "$work/err")
}

# The table the program uses is the repository's file, placeholder filled,
# after lines that name it.
export XDG_STATE_HOME=$work/state
run --print-markers
check "--print-markers: exit" 0 "$code"
check "--print-markers names the table in use" "# table in use: built-in
# version: $(sed -n 's/^version\t//p' "$markers_file")
# expires: never" "$(grep '^#' <<<"$out")"
check "--print-markers is the repository's table" \
  "$(grep -v '^#' "$markers_file" | grep -v '^$' | sed "s/{IMAGE_HOST}/$image_host/g")" "$(grep -v '^#' <<<"$out")"
"$resolve" --print-markers >"$work/same.txt"
run --markers "$work/same.txt" --print-markers
check "--print-markers reads back as the same table" "0 $(grep -v '^#' "$work/same.txt")" "$code $(grep -v '^#' <<<"$out")"
check "--print-markers names a table given with --markers" "# table in use: given with --markers, unsigned" \
  "$(head -1 <<<"$out")"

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

# A template change, as the maintainer meets it: the good run's pages, the
# changed run's pages, the proposal, and the catalogue resolved again with
# --markers on the proposal. Each demo site serves 4 chains on one port, so
# that both runs resolve the same addresses.
chains=4
start_site 0; port=${origin##*:}; kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null
for ((i = 0; i < chains; i++)); do echo "$origin/down_$((10894615 + i)).html"; done >"$work/catalogue"
site() {  # site [OPTIONS]: the demo site of 4 chains on $port, the one before stopped
  [[ -n ${site_pid-} ]] && { kill "$site_pid"; wait "$site_pid" 2>/dev/null; }
  start_site "$port" --chains $chains "$@"; site_pid=${pids[-1]}
}
site
"$resolve" -a "$work/catalogue" --quiet --write-pages "$work/good" >"$work/good.tsv"
check "the good run resolves" "0 $chains" "$? $(grep -c $'\t'http "$work/good.tsv")"

changed() {  # changed NAME: the site with template NAME, resolved with the built-in markers
  site --template "$1"
  "$resolve" -a "$work/catalogue" --write-pages "$work/new-$1" >"$work/new-$1.tsv" 2>"$work/new-$1.err"
  changed_code=$?
}
suggest() {  # suggest NAME: the proposal from the good run's and the changed run's pages
  "$resolve" --suggest-markers "$work/good" "$work/new-$1" >"$work/proposal-$1" 2>"$work/suggest-$1.err"
  suggest_code=$?
}
# Template change, the hop it touches, what the changed run says.
while IFS='|' read -r name hop failure; do
  changed "$name"
  check "$name: the changed run fails at hop $hop" "1 $chains" \
    "$changed_code $(grep -cF $'\t\t'"hop $hop: $failure" "$work/new-$name.tsv")"
  suggest "$name"
  check "$name: a proposal for hop $hop cutting every page" \
    "0 hop $hop: the markers cut 0 of $chains example pages; the proposal cuts $chains of $chains" \
    "$suggest_code $(grep "^hop $hop: the markers cut" "$work/suggest-$name.err")"
  check "$name: the hops before keep their markers, those after were not reached" "$((hop - 1)) $((3 - hop))" \
    "$(grep -c 'still cut all' "$work/suggest-$name.err") $(grep -c 'reached no page' "$work/suggest-$name.err")"
  check "$name: only hop $hop's line changed" "$hop" \
    "$(diff <("$resolve" --print-markers | sed "s/$image_host/{IMAGE_HOST}/") "$work/proposal-$name" |
      sed -n 's/^> \([123]\)\t.*/\1/p')"
  "$resolve" --markers "$work/proposal-$name" -a "$work/catalogue" --quiet >"$work/again-$name.tsv"
  check "$name: the catalogue resolves again with the proposal, to the same addresses" \
    "0 $(cat "$work/good.tsv")" "$? $(cat "$work/again-$name.tsv")"
done <<'CHANGES'
class|2|start marker missing
whitespace|3|start marker missing
attribute|1|start marker missing
image-host|1|end marker missing
earlier|2|cut text is not a link: #top" title="返回顶部">top</a></li>\r\n<li class="xzdz_1"><a href="/mirror/1">电
CHANGES

# The proposal shows the old and the new marker side by side.
check "class: the old start marker, aligned at the link" 1 \
  "$(grep -c '^    old  *<li class="xzdz_6"><a href="$' "$work/suggest-class.err")"
check "class: the new one ends with the renamed class" 1 \
  "$(grep -c '^    new .*<li class="dz_fast"><a href="$' "$work/suggest-class.err")"

# A template change that makes the old start marker match earlier, before no
# link: the catalogue says so, apart from missing markers, and goes no further.
check "earlier: counted apart in the summary" 1 \
  "$(grep -c "^  hop 2: markers match the wrong place: cut text is not a link: $chains$" "$work/new-earlier.err")"
check "earlier: nothing of hop 3 fetched" 0 "$(ls "$work/new-earlier" | grep -c hop3)"

# Changes the induction must refuse: the links themselves changed; pages
# that disagree so that no marker fits them all.
changed links
suggest links
check "links: refused" 1 "$suggest_code"
check "links: every address reported as a changed link" 1 \
  "$(grep -c "^hop 2: link changed, not only the template, not used: $chains (" "$work/suggest-links.err")"
check "links: the table proposed keeps the old markers" \
  "$("$resolve" --print-markers | grep '^[123]'$'\t' | sed "s/$image_host/{IMAGE_HOST}/")" \
  "$(grep '^[123]'$'\t' "$work/proposal-links")"
changed disagree
suggest disagree
check "disagree: refused" 1 "$suggest_code"
check "disagree: learnt from half the pages, refused on the other half" 1 \
  "$(grep -c "^hop 2: the markers cut 0 of $chains example pages; no proposal: markers learnt from 2 pages cut 0 of the 2 pages held out$" \
    "$work/suggest-disagree.err")"
check "disagree: why, page by page" 2 \
  "$(grep -c '^  held out, not cut: [0-9]*-hop2.html: the start marker is not on the page$' "$work/suggest-disagree.err")"

"$resolve" --suggest-markers "$work/good" "$work/none" >/dev/null 2>"$work/err"
check "a missing archive" \
  "2 lichuan-resolve: --suggest-markers: $work/none/index.tsv: cannot read: No such file or directory" \
  "$? $(cat "$work/err")"

# The README's walk-through "When the site changes", run as written: its
# demo site started by its own commands on a free port, the daily run against
# the good site, then the steps against the site whose hop 2 class was
# renamed, with a scratch copy of the repository's table.
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
readme_block() {  # readme_block MARKER: the indented block after <!-- MARKER, on this test's port
  awk -v marker="<!-- $1" 'index($0, marker) == 1 { on = 1; next }
    on && /^    / { print substr($0, 5); next } on { exit }' "$readme" | sed "s/28620/$port/g"
}
walk=$work/walk
mkdir -p "$walk" "$work/repo/web"
cp "$markers_file" "$work/repo/web/hop_markers.txt"
export repo=$work/repo PATH="$(cd "$(dirname "$resolve")" && pwd):$(cd "$(dirname "$demo")" && pwd):$PATH"
before_cleanup() { [[ -f $walk/site.pid ]] && kill "$(cat "$walk/site.pid")" 2>/dev/null; }
check "the README holds the walk-through" 1 "$(( $(readme_block walk-through | grep -c lichuan-resolve) >= 4 ))"
check "the README's set-up is what this test sets" 'export repo=$PWD PATH=$PWD/build/linux:$PATH
cd "$(mktemp -d)"' "$(readme_block set-up)"
kill "$site_pid"; wait "$site_pid" 2>/dev/null; site_pid=
(cd "$walk" && bash -c "$(readme_block 'good site')")
check "walk-through: the good site's catalogue" "$chains" "$(grep -c "^http://127.0.0.1:$port/down_" "$walk/catalogue.txt")"
(cd "$walk" && bash -c "$(readme_block 'daily run')")
check "walk-through: the daily run" "0 $chains" "$? $(grep -c $'\t'http "$walk/records-good.tsv")"
(cd "$walk" && bash -c "$(readme_block 'changed site')")
(cd "$walk" && bash -c "$(readme_block walk-through)") >"$work/walk.out" 2>"$work/walk.err"
check "walk-through: runs to its end" "0 " "$? $(cat "$work/walk.out")"
check "walk-through: the morning run fails" "$chains" "$(grep -c $'\t\thop 2: start marker missing' "$walk/records-new.tsv")"
check "walk-through: its summary, as the README shows it" "lichuan-resolve: 0 resolved, $chains failed
  hop 2: start marker missing: $chains" "$(grep -A1 '^lichuan-resolve: 0 resolved' "$work/walk.err")"
check "walk-through: the proposal, as the README shows it" \
  "$(awk '/^    hop 1: the markers still cut all 4/ { on = 1 } on && /^    hop 3/ { exit } on { print substr($0, 5) }' "$readme")" \
  "$(sed -n '/^hop 1: the markers still cut/,/^hop 3/p' "$work/walk.err" | sed '$d')"
check "walk-through: proved on the catalogue" "$(cat "$walk/records-good.tsv")" "$(cat "$walk/records-proposed.tsv")"
check "walk-through: the repository's table keeps its comments" "$(grep '^#' "$markers_file")" \
  "$(grep '^#' "$repo/web/hop_markers.txt")"
check "walk-through: the repository's table is the proposal" \
  "$("$resolve" --markers "$walk/markers-proposed.txt" --print-markers)" \
  "$("$resolve" --markers "$repo/web/hop_markers.txt" --print-markers)"
check "walk-through: hop 2's start marker changed in the repository's table" 1 \
  "$(grep -c '^2	<li class="dz_fast"><a href="	' "$repo/web/hop_markers.txt")"
check "walk-through: nothing written beside the scratch directory" "" \
  "$(cd "$walk" && ls | grep -v -x -e catalogue.txt -e site.log -e site.pid -e 'records-.*\.tsv' -e 'pages-.*' -e markers-proposed.txt)"

finish
