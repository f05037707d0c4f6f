#!/usr/bin/env bash
# CNG verifies what libcrypto verifies: signature_check_win32.cpp cross-built
# with a small probe and run under Wine, on signatures the openssl command
# line makes, each case giving the message the Linux build gives. Skips
# (77) without the MinGW-w64 compiler or Wine.
# usage: signature_check_wine.sh SOURCE_DIR WORK_DIR
set -u
source_dir=$1 dir=$2
compiler=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine || true)
if [[ -z $compiler || -z $wine ]]; then
  echo "no MinGW-w64 compiler or no Wine (scripts/install-packages.sh windows): skipped"
  exit 77
fi
mkdir -p "$dir"
"$compiler" -std=c++20 -O1 -static -Wall -Wextra -Werror -I"$source_dir" -o "$dir/signature-check-probe.exe" \
  "$source_dir/tests/wine/signature_check_probe.cpp" "$source_dir/web/signature_check_win32.cpp" \
  "$source_dir/web/der_signature.cpp" -lbcrypt -lcrypt32 || { echo "FAIL the probe did not build"; exit 1; }
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true

cd "$dir"
for name in maintainer other; do
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out $name.key 2>/dev/null
  openssl pkey -in $name.key -pubout -out $name.pub
done
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp384r1 -out p384.key 2>/dev/null
openssl pkey -in p384.key -pubout -out p384.pub
printf 'version\t2\n1\ta\tb\n' >table.txt
printf 'version\t3\n1\ta\tb\n' >other.txt
openssl dgst -sha256 -sign maintainer.key -out good.sig table.txt
openssl dgst -sha256 -sign other.key -out other-key.sig table.txt
head -c -1 good.sig >truncated.sig
{ cat good.sig; printf '\0'; } >trailing.sig

failures=0 passes=0
# Case | key | file | signature | what the probe says
while IFS='|' read -r what key file signature expected; do
  actual=$(timeout 120 "$wine" signature-check-probe.exe "$key" "$file" "$signature" 2>&1 | tr -d '\r')
  if [[ $actual == "$expected" ]]; then passes=$((passes + 1)); else
    failures=$((failures + 1)); printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$what" "$expected" "$actual"; fi
done <<'CASES'
the maintainer's signature|maintainer.pub|table.txt|good.sig|verified
signed by another key|maintainer.pub|table.txt|other-key.sig|the signature does not verify with the built-in key
a signature over other bytes|maintainer.pub|other.txt|good.sig|the signature does not verify with the built-in key
truncated DER|maintainer.pub|table.txt|truncated.sig|the signature is not one DER ECDSA signature: cut short
bytes after the DER|maintainer.pub|table.txt|trailing.sig|the signature is not one DER ECDSA signature: bytes after it
a P-384 key|p384.pub|table.txt|good.sig|the built-in public key is not a P-256 key in PEM
CASES
echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
