#!/usr/bin/env bash
# Installs what is needed, builds, starts the bundled demo site on 127.0.0.1
# and opens the window with its address on that site: press 开始下载 and the
# demo's file opens in the browser. Without a display it resolves the same
# page with lichuan-resolve instead, showing every hop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh demo

source tests/support/demo_site.sh
log=$(mktemp)
demo_site_pid=
trap '[[ -n $demo_site_pid ]] && kill "$demo_site_pid" 2>/dev/null; rm -f "$log"' EXIT
# Starts the demo site from build directory $1 on port $2; sets $address.
start_site() {
  start_demo_site "$log" "$1/lichuan-demo-site" "$2"
  address=$origin/down_10894615.html
}

cmake --preset demo >/dev/null
cmake --build --preset demo

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): using the command-line driver instead of the window."
  start_site build/demo 0
  echo "Resolving $address"
  build/demo/lichuan-resolve --trace "$address"
  exit
fi

# The port the demo build's page address names, as its preset set it.
port=$(sed -n 's/^LICHUAN_PAGE_HOST:STRING=127\.0\.0\.1:\([0-9]*\)$/\1/p' build/demo/CMakeCache.txt)
start_site build/demo "$port"
echo "Demo site at $address; the window starts with that address. Close it (or press Esc) to end."
build/demo/lichuan
