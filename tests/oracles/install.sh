#!/usr/bin/env bash
# Set-up of the tests that compare the program with independent
# implementations: installs them, pinned, into DIR with npm, unless they are
# there already: the Encoding Standard's decoders (@exodus/bytes), the HTML
# Standard's encoding sniffing (html-encoding-sniffer), the MIME Sniffing
# Standard's parsing of a MIME type (whatwg-mimetype) and the URL Standard's
# reference parser (whatwg-url). Without node, does nothing: the tests then
# skip and say why.
# usage: install.sh DIR
set -euo pipefail
dir=$1
packages=(@exodus/bytes@1.16.0 html-encoding-sniffer@7.0.0 whatwg-mimetype@5.0.0 whatwg-url@17.3.1)
command -v node >/dev/null || { echo "node is not installed: the comparisons will skip"; exit 0; }
installed() {
  local spec=$1 name=${1%@*} version=${1##*@}
  grep -qs "\"version\": \"$version\"" "$dir/node_modules/$name/package.json"
}
missing=0
for spec in "${packages[@]}"; do installed "$spec" || missing=1; done
((missing)) || exit 0
mkdir -p "$dir"
npm install --no-audit --no-fund --ignore-scripts --no-save --prefix "$dir" "${packages[@]}"
