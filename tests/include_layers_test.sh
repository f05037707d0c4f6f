#!/usr/bin/env bash
# Folders are layers: text/ < encoding/ < web/ < catalogue/ < ui/ and driver/,
# with demo/ beside ui/ and driver/ on web/. An include may reach down or
# sideways within its own folder, never up; ui/, driver/ and demo/ never
# reach into each other, and nothing reaches into the tests. Usage: SOURCE_DIR
set -euo pipefail
cd "$1"

layer() {
  case $1 in
    text) echo 0 ;;
    encoding) echo 1 ;;
    web) echo 2 ;;
    catalogue) echo 3 ;;
    ui | driver | demo) echo 4 ;;
    *) echo 9 ;;  # tests, fuzz, bench: nothing below may include them
  esac
}

failures=0
while IFS=: read -r file _ included; do
  from=${file%%/*}
  path=${included#*\"}
  path=${path%%\"*}
  [[ $path == */* ]] || continue  # a generated header, or one beside the file
  to=${path%%/*}
  if (($(layer "$to") > $(layer "$from"))) || { [[ $from != "$to" ]] && (($(layer "$to") == 4)); }; then
    echo "FAIL $file includes $path: $from/ may not reach into $to/"
    failures=$((failures + 1))
  fi
done < <(git ls-files -- 'text/*' 'encoding/*' 'web/*' 'catalogue/*' 'ui/*' 'driver/*' 'demo/*' |
  grep -E '\.(h|cpp|inc|in)$' | xargs grep -Hn '^#include "' || true)

((failures == 0)) && echo "PASS every include reaches down a layer or stays in its own"
exit $((failures > 0))
