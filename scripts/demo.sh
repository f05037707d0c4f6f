#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled demo site on 127.0.0.1
# and resolves its software page with lichuan-resolve, showing every hop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake --preset linux >/dev/null
cmake --build --preset linux

log=$(mktemp)
build/linux/lichuan-demo-site 0 >"$log" 2>&1 &
site=$!
trap 'kill "$site" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.05; done
address=$(sed -n 's/.*listening on //p' "$log")
[[ -n $address ]] || { cat "$log"; exit 1; }

echo "Resolving $address"
build/linux/lichuan-resolve --trace "$address"
