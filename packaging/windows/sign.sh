#!/usr/bin/env bash
# Signs a Windows executable in place with Authenticode (osslsigncode, SHA-256)
# using the certificate and key in a PKCS#12 file, whose password comes from
# the environment variable LICHUAN_SIGN_PASSWORD (set it empty for a file
# without one). The password goes to osslsigncode through a pipe, never on a
# command line that other users could read.
# usage: sign.sh PKCS12 FILE DESCRIPTION
set -euo pipefail
if [[ $# != 3 ]]; then
  echo "usage: sign.sh PKCS12 FILE DESCRIPTION" >&2
  exit 2
fi
pkcs12=$1 file=$2 description=$3
if [[ -z ${LICHUAN_SIGN_PASSWORD+set} ]]; then
  echo "sign.sh: LICHUAN_SIGN_PASSWORD is not set; set it to the password of $pkcs12 (empty for none)" >&2
  exit 1
fi
if ! command -v osslsigncode >/dev/null; then
  echo "sign.sh: osslsigncode is missing (apt-get install osslsigncode)" >&2
  exit 1
fi
password=()
[[ -n $LICHUAN_SIGN_PASSWORD ]] && password=(-readpass /dev/fd/3)
rm -f "$file.signed"
if ! osslsigncode sign -pkcs12 "$pkcs12" "${password[@]}" -h sha256 -n "$description" \
       -in "$file" -out "$file.signed" 3< <(printf %s "$LICHUAN_SIGN_PASSWORD") >"$file.sign.log" 2>&1; then
  cat "$file.sign.log" >&2
  rm -f "$file.signed"
  echo "sign.sh: signing $file with $pkcs12 failed" >&2
  exit 1
fi
mv "$file.signed" "$file"
rm -f "$file.sign.log"
