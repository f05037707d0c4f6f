#!/usr/bin/env bash
# Set-up of the encoding test: installs the pinned independent decoder into
# DIR with npm, unless it is there already. Without node, does nothing: the
# test then skips and says why.
# usage: install.sh DIR
set -euo pipefail
dir=$1 package=@exodus/bytes version=1.16.0
command -v node >/dev/null || { echo "node is not installed: the encoding comparison will skip"; exit 0; }
installed=$dir/node_modules/$package/package.json
if [[ -f $installed ]] && grep -q "\"version\": \"$version\"" "$installed"; then exit 0; fi
mkdir -p "$dir"
npm install --no-audit --no-fund --ignore-scripts --no-save --prefix "$dir" "$package@$version"
