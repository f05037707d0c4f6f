#pragma once
// Whether a file is signed by the holder of a key: ECDSA on P-256 over the
// SHA-256 of its bytes, the signature in DER as `openssl dgst -sha256 -sign`
// writes it. Verified by the platform's own cryptography: libcrypto in
// signature_check_posix.cpp, CNG in signature_check_win32.cpp. Both read the
// signature with ReadDerSignature first, so that they refuse the same bytes.

#include <string>
#include <string_view>

namespace lichuan {

// True when `signature` over `data` verifies with `publicKeyPem` (a P-256
// key, "-----BEGIN PUBLIC KEY-----"); otherwise false and `problem` says
// why: the key cannot be read, the signature is malformed, or it does not
// verify.
bool SignatureVerifies(std::string_view publicKeyPem, std::string_view data, std::string_view signature,
                       std::string& problem);

}  // namespace lichuan
