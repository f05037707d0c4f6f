// SignatureVerifies with CNG: the key read by CryptoAPI from its PEM, the
// SHA-256 and the ECDSA verification by BCrypt. CNG takes the signature as
// r || s, which ReadDerSignature makes from the DER.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "web/der_signature.h"
#include "web/signature_check.h"

namespace lichuan {
namespace {

// The OID of the curve P-256 as the key's algorithm parameters hold it.
constexpr unsigned char kP256Parameters[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// The P-256 public key in `pem` as a CNG key, or null.
BCRYPT_KEY_HANDLE ImportP256Key(std::string_view pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr))
    return nullptr;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return nullptr;
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), size, CRYPT_DECODE_ALLOC_FLAG,
                           nullptr, &info, &infoSize))
    return nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  const CRYPT_OBJID_BLOB& parameters = info->Algorithm.Parameters;
  if (std::string_view(info->Algorithm.pszObjId) == szOID_ECC_PUBLIC_KEY &&
      parameters.cbData == sizeof kP256Parameters &&
      std::equal(parameters.pbData, parameters.pbData + parameters.cbData, kP256Parameters) &&
      !CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &key))
    key = nullptr;
  LocalFree(info);
  return key;
}

// SHA-256 of `data` by CNG; false when it could not be had.
bool Sha256(std::string_view data, std::array<UCHAR, 32>& digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                             static_cast<ULONG>(data.size()), 0) == 0 &&
              BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done;
}

}  // namespace

bool SignatureVerifies(std::string_view publicKeyPem, std::string_view data, std::string_view signature,
                       std::string& problem) {
  std::optional<P256SignatureNumbers> numbers = ReadDerSignature(signature, problem);
  if (!numbers) return false;
  const BCRYPT_KEY_HANDLE key = ImportP256Key(publicKeyPem);
  if (key == nullptr) {
    problem = "the built-in public key is not a P-256 key in PEM";
    return false;
  }
  std::array<UCHAR, 32> digest{};
  bool verified = false;
  if (!Sha256(data, digest)) {
    problem = "CNG could not compute SHA-256";
  } else {
    verified = BCryptVerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                     numbers->data(), static_cast<ULONG>(numbers->size()), 0) == 0;
    if (!verified) problem = "the signature does not verify with the built-in key";
  }
  BCryptDestroyKey(key);
  return verified;
}

}  // namespace lichuan
