#!/usr/bin/env bash
# Marker proposals judged on pages they never saw. The demo site serves pages
# as a real download site does (--realistic: navigation, the day's ad,
# related lists, script decoys, ids in several ranges). For each template
# change, the good run's and the changed run's pages of 8 addresses on day 1
# make the proposal; with it, all 16 addresses (8 that no archive held) must
# resolve on day 2 to the same download addresses as without the change.
# Changes that cannot be learnt are refused.
# usage: marker_proposals_test.sh LICHUAN_RESOLVE DEMO_SITE
set -u
resolve=$1 demo=$2
source "$(dirname "$0")/../support/end_to_end.sh"

learnt=8 all=16
builtin=$("$resolve" --print-markers)
start_site 0 --realistic; port=${origin##*:}; kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null
site() {  # site DAY CHANGE: the site of that day in that template on $port, the one before stopped
  [[ -n ${site_pid-} ]] && { kill "$site_pid"; wait "$site_pid" 2>/dev/null; }
  start_site "$port" --realistic --chains $all --day "$1" --template "$2" --catalogue "$work/catalogue"
  site_pid=${pids[-1]}
}
site 1 none
head -n $learnt "$work/catalogue" >"$work/learnt"
check "the catalogue holds ids of several lengths" 3 "$(sed 's/.*down_\([0-9]*\).*/\1/' "$work/catalogue" |
  awk '{ print length }' | sort -u | wc -l)"
"$resolve" -a "$work/learnt" --quiet --write-pages "$work/good" >"$work/good.tsv"
check "the good run resolves" "0 $learnt" "$? $(grep -c $'\t'http "$work/good.tsv")"
site 2 none
"$resolve" -a "$work/catalogue" --quiet >"$work/expected.tsv"
check "day 2, unchanged, resolves" "0 $all" "$? $(grep -c $'\t'http "$work/expected.tsv")"

# Change, the hop it breaks, the start of the changed run's failure, and
# whether a proposal is expected.
while IFS='|' read -r name hop failure verdict; do
  site 1 "$name"
  "$resolve" -a "$work/learnt" --quiet --write-pages "$work/new-$name" >"$work/new-$name.tsv" 2>/dev/null
  check "$name: the changed run fails at hop $hop" "$learnt" \
    "$(grep -cF $'\t\t'"hop $hop: $failure" "$work/new-$name.tsv")"
  "$resolve" --suggest-markers "$work/good" "$work/new-$name" >"$work/proposal-$name" 2>"$work/suggest-$name.err"
  code=$?
  if [[ $verdict == refused ]]; then
    check "$name: refused" 1 "$code"
    check "$name: every address's link changed" 1 \
      "$(grep -c "^hop $hop: link changed, not only the template, not used: $learnt " "$work/suggest-$name.err")"
    echo "$name: hop $hop, refused: $(grep "^hop $hop: link changed" "$work/suggest-$name.err" | cut -c1-60)"
    continue
  fi
  check "$name: proposed" 0 "$code"
  check "$name: learnt from half, checked on the other half" 1 \
    "$(grep -c '^  held out: learnt from 4 pages, it cut 4 of the 4 others$' "$work/suggest-$name.err")"
  site 2 "$name"
  "$resolve" --markers "$work/proposal-$name" -a "$work/catalogue" --quiet >"$work/day2-$name.tsv" 2>/dev/null
  code=$?
  check "$name: on day 2, all $all addresses resolve as without the change" "0 $(cat "$work/expected.tsv")" \
    "$code $(cat "$work/day2-$name.tsv")"
  echo "$name: hop $hop, $(grep -c . "$work/new-$name/index.tsv" | awk -v l=$learnt '{ print l }') examples," \
    "held out $(sed -n 's/^  held out: .*it cut \([0-9]* of the [0-9]*\).*/\1/p' "$work/suggest-$name.err")," \
    "day 2: $(grep -c $'\t'http "$work/day2-$name.tsv") of $all resolve;" \
    "markers: $(diff <(echo "$builtin") <("$resolve" --markers "$work/proposal-$name" --print-markers) | sed -n 's/^> \([123]\t\)/\1/p' | tr '\t' ' ')"
done <<'CHANGES'
class|2|start marker missing|proposed
attribute-order|1|start marker missing|proposed
quotes|2|start marker missing|proposed
whitespace|3|start marker missing|proposed
wrapper|2|start marker missing|proposed
data-attribute|2|cut text is not a link: javascript:;|proposed
mirrors|2|start marker missing|proposed
utf8|2|start marker missing|proposed
script-variable|3|start marker missing|proposed
ad|1|start marker missing|proposed
comment|3|start marker missing on an HTTP 404 page|proposed
CHANGES

# The site lengthened its final links: the old link is never taken for the
# new one, and nothing is proposed.
site 1 lengthened
"$resolve" -a "$work/learnt" --quiet --write-pages "$work/new-lengthened" >/dev/null 2>&1
"$resolve" --suggest-markers "$work/good" "$work/new-lengthened" >/dev/null 2>"$work/suggest-lengthened.err"
check "lengthened: refused" 1 "$?"
check "lengthened: every link changed, not only the template" 1 \
  "$(grep -c "^hop 3: link changed, not only the template, not used: $learnt " "$work/suggest-lengthened.err")"

finish
