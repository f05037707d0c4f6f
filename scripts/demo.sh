#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled demo site on 127.0.0.1
# and opens the window with its address on that site: press 开始下载 and the
# demo's file opens in the browser. Without a display it resolves the same
# page with lichuan-resolve instead, showing every hop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh

# Starts the demo site from build directory $1 on port $2; sets $site, $address.
start_site() {
  log=$(mktemp)
  "$1/lichuan-demo-site" "$2" >"$log" 2>&1 &
  site=$!
  trap 'kill "$site" 2>/dev/null; rm -f "$log"' EXIT
  for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.05; done
  address=$(sed -n 's/.*listening on //p' "$log")
  [[ -n $address ]] || { cat "$log"; exit 1; }
}

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): using the command-line driver instead of the window."
  cmake --preset linux >/dev/null
  cmake --build --preset linux
  start_site build/linux 0
  echo "Resolving $address"
  build/linux/lichuan-resolve --trace "$address"
  exit
fi

# The demo build's default page address names this port (CMakePresets.json).
cmake --preset demo >/dev/null
cmake --build --preset demo
start_site build/demo 28610
echo "Demo site at $address; the window starts with that address. Close it (or press Esc) to end."
build/demo/lichuan
