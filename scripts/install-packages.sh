#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root).
# "install-packages.sh windows" installs those of the Windows cross-build and
# its test under Wine instead; "install-packages.sh bench" adds what
# bench/run.sh measures with. Skips apt entirely when everything is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libcpp-httplib-dev libbenchmark-dev
  # The fuzz targets: clang with libFuzzer's runtime.
  clang libclang-rt-14-dev
  # The GTK window and its test in a virtual X display: a CJK font so the
  # Chinese texts render, xdotool to drive it, xprop and ImageMagick to look,
  # openbox to see the window inside a window manager's frame.
  libgtk-3-dev xvfb xdotool x11-utils imagemagick fonts-wqy-microhei openbox
  # The driver's end-to-end test reads its JSON records with Python.
  python3
)
bench_packages=(
  # The web server the catalogue is served from, the peers and the timers.
  nginx python3-aiohttp hyperfine curl time bc
)
windows_packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix
  wine64 xvfb xdotool fonts-wqy-microhei fonts-wine imagemagick locales
)
[[ ${1:-} == windows ]] && packages=("${windows_packages[@]}")
[[ ${1:-} == bench ]] && packages+=("${bench_packages[@]}")
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>&1 | grep -v '^installed ' || true)
[[ -z $missing ]] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update
# With their recommended packages: the GTK and Wine tests were proven with them.
apt-get install -y "${packages[@]}"
