#!/usr/bin/env bash
# Cross-builds the Windows release for x86-64 and 32-bit x86, checks the
# executables and the zip packages, and runs both architectures' programs
# end to end under Wine in Xvfb, in the variant that starts on the demo site
# named by the windows-wine-test preset (run as root: installs packages and
# generates the zh_CN.UTF-8 locale).
#
# LICHUAN_REQUIRE_WINE32=1 fails, instead of skipping, the 32-bit run on a
# machine whose kernel cannot start 32-bit x86 processes, which wine32 needs.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-packages.sh windows
# Wine takes the ANSI code page (936) from the locale, and needs the locale
# itself to give X windows their Chinese titles. The list is read whole
# before grep sees it: under pipefail, grep -q leaving early could fail the
# pipe and make this run localedef every time.
locales=$(locale -a)
grep -qx 'zh_CN.utf8' <<<"$locales" || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
# The demo site is a Linux program.
cmake --preset linux >/dev/null
cmake --build --preset linux --target lichuan-demo-site

# The release builds, their zips, and what Windows will see in them.
for release in windows:win64 windows-x86:win32; do
  preset=${release%:*}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target package
  /usr/bin/python3 tests/windows/check_release.py "build/$preset" "${release#*:}"
done

# The variants under test, each architecture's programs run under Wine.
demo=build/linux/lichuan-demo-site
cmake --preset windows-wine-test >/dev/null
cmake --build --preset windows-wine-test
bash tests/wine/lichuan_wine_test.sh build/windows-wine-test "$demo"
cmake --preset windows-x86-wine-test >/dev/null
cmake --build --preset windows-x86-wine-test
if /usr/lib/wine/wine --version >/dev/null 2>&1 || [[ ${LICHUAN_REQUIRE_WINE32:-0} == 1 ]]; then
  bash tests/wine/lichuan_wine_test.sh build/windows-x86-wine-test "$demo"
else
  echo "SKIPPED the 32-bit programs under Wine: this machine cannot start 32-bit x86 processes" \
    "(/usr/lib/wine/wine: $(/usr/lib/wine/wine --version 2>&1 | head -1))" >&2
fi
echo "Windows builds and tests done in $((SECONDS - started)) s"
