#!/usr/bin/env bash
# Installs what is needed, builds, and runs the tests, in stages:
#
#   quick    the layout check, the Linux build and its unit, loopback,
#            end-to-end and window tests, and the comparisons with
#            independent implementations (minutes, once packages are in)
#   asan     the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   release  the builds a user or a packager types (no preset; a preset with
#            -DCMAKE_BUILD_TYPE=Release), the Debian package, and the release
#            files built twice in two fresh clones and compared byte for byte
#   fuzz     the two fuzz targets for a bounded time
#   windows  the CP936 tables against Windows' own conversion under Wine,
#            and the Windows programs cross-built and run end to end under Wine
#
# usage: test.sh [STAGE...]    (no stage: every stage, in this order, as CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[[ ${#stages[@]} -gt 0 ]] || stages=(quick asan release fuzz windows)
for stage in "${stages[@]}"; do
  case $stage in
    quick | asan | release | fuzz | windows) ;;
    *) echo "test.sh: unknown stage '$stage' (quick, asan, release, fuzz, windows)" >&2; exit 2 ;;
  esac
done

# Builds and runs one preset's tests; the Wine-based ones belong to the
# windows stage, which installs Wine.
run_preset() {
  cmake --preset "$1"
  cmake --build --preset "$1"
  ctest --preset "$1" --label-exclude wine
}

stage_quick() {
  bash scripts/install-packages.sh
  # The code laid out as .clang-format has it.
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
  run_preset linux
}

stage_asan() {
  bash scripts/install-packages.sh
  run_preset linux-asan
}

stage_release() {
  bash scripts/install-packages.sh
  # A user's or a distribution's build: a build type of its own, no preset,
  # so warnings stay warnings. It has to build, and without -Werror.
  cmake -S . -B build/user-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  if grep -q -e '-Werror' build/user-release/build.ninja; then
    echo "a build without a preset turns warnings into errors" >&2
    exit 1
  fi
  cmake --build build/user-release -j2
  # A contributor's optimised build: the preset, warnings as errors, at -O3.
  cmake --preset linux -B build/linux-release -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/linux-release -j2
  bash tests/packaging/linux_package_test.sh
  # The release files, built twice in two fresh clones, compared byte for
  # byte; then the Windows programs signed with a throwaway certificate.
  bash scripts/check-reproducible.sh
}

stage_fuzz() {
  bash scripts/install-packages.sh
  bash scripts/fuzz.sh
}

stage_windows() {
  bash scripts/install-packages.sh
  bash scripts/install-packages.sh windows
  # The CP936 tables the Linux build converts with, against Windows' own
  # conversion run under Wine.
  cmake --preset linux
  cmake --build --preset linux
  ctest --preset linux --label-regex wine
  bash scripts/test-windows.sh
}

for stage in "${stages[@]}"; do
  started=$SECONDS
  echo "=== test.sh: stage $stage"
  "stage_$stage"
  echo "=== test.sh: stage $stage passed in $((SECONDS - started)) s"
done
