#!/usr/bin/env bash
# Signs a Windows release with a throwaway self-signed certificate, as a
# publisher signs with a real one, and checks the result: both programs in
# the zip carry an Authenticode signature over their bytes, which
# osslsigncode verifies against that certificate and, without it, reports
# as signed by an untrusted (self-signed) root; a changed byte breaks it;
# removing the signature gives back the unsigned, reproducible program.
# The build with the certificate but without its password stops, saying so.
# usage: signing_test.sh SOURCE PRESET UNSIGNED_BUILD_DIR
#   SOURCE: a configured source tree; PRESET: windows or windows-x86, whose
#   build directory is reconfigured to sign (only the programs are linked
#   again); UNSIGNED_BUILD_DIR: an unsigned build of the same commit.
set -u
if [[ $# != 3 ]]; then
  echo "usage: signing_test.sh SOURCE PRESET UNSIGNED_BUILD_DIR" >&2
  exit 2
fi
source "$(dirname "$0")/../support/end_to_end.sh"
source=$(cd "$1" && pwd) preset=$2 unsigned=$3
build=$source/build/$preset
echo "signing the $preset release with a throwaway certificate"

password="throwaway-$RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=lichuan throwaway test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 &&
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
    -passout "pass:$password" >>"$work/openssl.log" 2>&1
check "throwaway certificate made" 0 "$?"
(cd "$source" && cmake --preset "$preset" -DLICHUAN_SIGN_PKCS12="$work/signer.p12") >"$work/configure.log" 2>&1
check "configured to sign" 0 "$?"

(cd "$source" && env -u LICHUAN_SIGN_PASSWORD cmake --build --preset "$preset" --target package -j2) \
  >"$work/no-password.log" 2>&1
check "without LICHUAN_SIGN_PASSWORD the build stops" "failed" "$( (($? != 0)) && echo failed)"
check "... saying why" 1 "$(grep -q 'LICHUAN_SIGN_PASSWORD is not set' "$work/no-password.log" && echo 1)"

(cd "$source" && LICHUAN_SIGN_PASSWORD=$password cmake --build --preset "$preset" --target package -j2) \
  >"$work/build.log" 2>&1
status=$?
check "signed build" 0 "$status"
((status == 0)) || { tail -n 30 "$work/build.log"; finish; }
zip=$(ls "$build"/lichuan-*.zip)
check "SHA256SUMS names the signed zip" "$(basename "$zip"): OK" "$(cd "$build" && sha256sum -c SHA256SUMS 2>&1)"
mkdir "$work/zip" && (cd "$work/zip" && unzip -q "$zip")

digests() {  # the current and the calculated message digest of a verify report
  sed -n 's/^\(Current\|Calculated\) message digest *: *\([0-9A-F]*\).*/\2/p' "$1" | paste -sd' '
}
for exe in lichuan.exe lichuan-resolve.exe; do
  signed=$work/zip/$exe
  check "$exe: the zip holds the signed program of the build" 1 "$(cmp -s "$signed" "$build/$exe" && echo 1)"
  osslsigncode verify -in "$signed" >"$work/$exe.verify" 2>&1
  status=$?
  check "$exe: without our root, the chain is untrusted" "1 self-signed" \
    "$((status != 0)) $(grep -o -m1 'self-signed' "$work/$exe.verify")"
  read -r current calculated <<<"$(digests "$work/$exe.verify")"
  check "$exe: ... and the signature's digest is the file's" "$current" "${calculated:-none}"
  osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/$exe.verify-ca" 2>&1
  check "$exe: with our root, the signature verifies" "0 Signature verification: ok" \
    "$? $(grep -m1 '^Signature verification' "$work/$exe.verify-ca")"
  check "$exe: the signature names the program" 1 \
    "$(grep -q 'Text description: 砾川网盘下载工具' "$work/$exe.verify-ca" && echo 1)"

  # One byte of code changed after signing.
  cp "$signed" "$work/tampered.exe"
  byte=$(od -An -tu1 -j 4100 -N 1 "$signed")
  printf "\\$(printf %03o $((255 - byte)))" | dd of="$work/tampered.exe" bs=1 seek=4100 conv=notrunc status=none
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered.exe" >"$work/$exe.tampered" 2>&1
  status=$?
  read -r current calculated <<<"$(digests "$work/$exe.tampered")"
  check "$exe: a changed byte fails verification" "1 digests differ" \
    "$((status != 0)) $([[ -n $current && $current != "$calculated" ]] && echo digests differ)"

  osslsigncode remove-signature -in "$signed" -out "$work/$exe.unsigned" >"$work/$exe.remove" 2>&1
  check "$exe: without its signature it is the unsigned build's, byte for byte" 1 \
    "$(cmp "$work/$exe.unsigned" "$unsigned/$exe" >&2 && echo 1)"
done
finish
