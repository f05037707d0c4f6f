#!/usr/bin/env bash
# Installs the Debian packages that building and testing need (run as root).
# Skips apt entirely when everything is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev zlib1g-dev
  libgtest-dev libcpp-httplib-dev
  clang libclang-rt-14-dev
)
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>&1 | grep -v '^installed ' || true)
[[ -z $missing ]] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"
