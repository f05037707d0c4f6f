#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root).
# "install-packages.sh windows" installs those of the Windows cross-build and
# its test under Wine instead; "install-packages.sh demo" only those of the
# demo (the window, the driver and the demo site, without the tests);
# "install-packages.sh bench" adds what bench/run.sh measures with. Skips apt entirely when everything is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config clang-format
  libcurl4-openssl-dev zlib1g-dev
  # International host names (ICU's UTS #46); the benchmark also converts
  # pages with ICU beside the program's own conversion.
  libicu-dev
  libgtest-dev libcpp-httplib-dev libbenchmark-dev
  # The fuzz targets: clang with libFuzzer's runtime.
  clang libclang-rt-14-dev
  # The GTK window and its test in a virtual X display: a CJK font so the
  # Chinese texts render, xdotool to drive it, xprop and ImageMagick to look,
  # openbox to see the window inside a window manager's frame.
  libgtk-3-dev xvfb xdotool x11-utils imagemagick fonts-wqy-microhei openbox
  # The desktop's proxy settings as GIO reads them, the JavaScript engine its
  # PAC runner runs PAC files with, and a TLS test site with a certificate
  # authority of the tests' own; libcrypto verifies signed marker tables,
  # and the openssl command line makes the tests' key pairs.
  glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit openssl libssl-dev
  # The window read through AT-SPI on a private D-Bus session.
  at-spi2-core python3-pyatspi dbus-daemon
  # The Linux release: icons rendered from their SVG, lichuan-resolve's manual
  # page made from its --help, the checks of the desktop entry, the AppStream
  # metadata and the Debian package.
  librsvg2-bin help2man desktop-file-utils appstream lintian
  # The driver's end-to-end test reads its JSON records with Python and
  # measures its peak memory with GNU time.
  time
  python3
  # Its JUnit reports are validated against a schema with xmllint.
  libxml2-utils
  # Four comparisons with independent implementations run on node (the
  # Encoding Standard's decoders, the HTML Standard's encoding sniffing, the
  # MIME type parser, the URL Standard's parser), installed from npm by the
  # tests (Debian's npm below, unless the installed node brings its own).
  nodejs
  # The reproducibility check builds a commit in two fresh clones.
  git
)
bench_packages=(
  # The web server the catalogue is served from, the peers and the timers.
  nginx python3-aiohttp hyperfine curl time bc
)
windows_packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  # Wine for both architectures (wine32 comes from the i386 architecture),
  # in Xvfb, driven by xdotool, seen through ImageMagick.
  wine64 wine32 xvfb xdotool fonts-wqy-microhei fonts-wine imagemagick locales
  # Reads the executables' headers, imports and resources for the release check.
  python3-pefile
  # Writes the zips; signs with Authenticode, and makes the throwaway
  # certificate the signing test signs with.
  python3 unzip osslsigncode openssl
)
# The demo: the programs and the demo site, built without the tests, and a
# font for the window's Chinese text.
demo_packages=(
  cmake ninja-build g++ pkg-config libcurl4-openssl-dev libssl-dev zlib1g-dev libicu-dev libgtk-3-dev libcpp-httplib-dev
  glib-networking gsettings-desktop-schemas libproxy1-plugin-webkit fonts-wqy-microhei
  # The release's icons and manual page are made at configure time.
  librsvg2-bin help2man python3
)
command -v npm >/dev/null || packages+=(npm)
[[ ${1:-} == windows ]] && packages=("${windows_packages[@]}")
[[ ${1:-} == demo ]] && packages=("${demo_packages[@]}")
[[ ${1:-} == bench ]] && packages+=("${bench_packages[@]}")
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>&1 | grep -v '^installed ' || true)
[[ -z $missing ]] && exit 0
export DEBIAN_FRONTEND=noninteractive
# wine32 is a package of the i386 architecture. The list is read whole before
# grep sees it: under pipefail, grep -q leaving early could fail the pipe.
foreign=$(dpkg --print-foreign-architectures)
if [[ " ${packages[*]} " == *" wine32 "* ]] && ! grep -qx i386 <<<"$foreign"; then
  dpkg --add-architecture i386
fi
apt-get update
# With their recommended packages: the GTK and Wine tests were proven with them.
apt-get install -y "${packages[@]}"
