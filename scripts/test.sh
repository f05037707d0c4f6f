#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once as released; builds
# as a user would, in Release without a preset; then the Debian package
# (installed and removed again in CI), the fuzz targets for a bounded time,
# the Windows programs under Wine, and that the release files are
# reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
# MinGW-w64 and Wine too: the CP936 tables are compared with Windows' own
# conversion, run under Wine, by the Linux tests as well.
bash scripts/install-packages.sh windows
# The code laid out as .clang-format has it.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
for preset in linux-asan linux; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# A user's or a distribution's build: a build type of its own, no preset, so
# warnings stay warnings. It has to build, and without -Werror.
cmake -S . -B build/user-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if grep -q -e '-Werror' build/user-release/build.ninja; then
  echo "a build without a preset turns warnings into errors" >&2
  exit 1
fi
cmake --build build/user-release -j2
bash tests/linux_package_test.sh
bash scripts/fuzz.sh
# The Windows programs, cross-built and run end to end under Wine.
bash scripts/test-windows.sh
# The release files, built twice in two fresh clones, compared byte for byte;
# then the Windows programs signed with a throwaway certificate.
bash scripts/check-reproducible.sh
