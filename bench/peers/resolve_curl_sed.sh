#!/usr/bin/env bash
# The same three hops as a shell pipeline of curl and sed: a peer to measure against.
set -euo pipefail
export LC_ALL=C  # the pages are GBK: match bytes, not characters
address=$1
host=${address#*//}; host=${host%%/*}
link=$(curl -s "$address" | sed -n 's/.*<td><a target="_blank" href="\([^"]*\)"><img.*xunlei\.gif.*/\1/p' | head -n 1)
link=$(curl -s "http://$host$link" | sed -n 's/.*<li class="xzdz_6"><a href="\([^"]*\)" id="downfile".*/\1/p' | head -n 1)
curl -s "http://$host$link" | sed -n 's/.*delayURL("\([^"]*\)");\r$/\1/p' | head -n 1
