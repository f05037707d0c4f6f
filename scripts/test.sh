#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once under
# AddressSanitizer and UndefinedBehaviorSanitizer, once as released; then
# the Debian package (installed and removed again in CI), the fuzz targets
# for a bounded time, the Windows programs under Wine, and that the release
# files are reproducible.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
for preset in linux-asan linux; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
bash tests/linux_package_test.sh
bash scripts/fuzz.sh
# The Windows programs, cross-built and run end to end under Wine.
bash scripts/test-windows.sh
# The release files, built twice in two fresh clones, compared byte for byte;
# then the Windows programs signed with a throwaway certificate.
bash scripts/check-reproducible.sh
