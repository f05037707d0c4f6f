#!/usr/bin/env bash
# Cross-builds the Windows programs in the variant that starts on the demo
# site at 127.0.0.1:27615 and runs them end to end under Wine in Xvfb
# (run as root: installs packages and generates the zh_CN.UTF-8 locale).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh windows
# Wine takes the ANSI code page (936) from the locale, and needs the locale
# itself to give X windows their Chinese titles.
locale -a | grep -qx 'zh_CN.utf8' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
# The demo site is a Linux program.
cmake --preset linux >/dev/null
cmake --build --preset linux --target lichuan-demo-site
# The release build, then the variant under test.
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset windows-wine-test >/dev/null
cmake --build --preset windows-wine-test
bash tests/wine/lichuan_wine_test.sh build/windows-wine-test build/linux/lichuan-demo-site
