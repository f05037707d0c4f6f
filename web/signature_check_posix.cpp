// SignatureVerifies with libcrypto (OpenSSL 3).
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>

#include "web/der_signature.h"
#include "web/signature_check.h"

namespace lichuan {
namespace {

// These deleters let std::unique_ptr release each libcrypto object with its own free function on
// every return path.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The P-256 public key in `pem`, or null.
std::unique_ptr<EVP_PKEY, KeyFree> ReadP256Key(std::string_view pem) {
  // The memory BIO reads the PEM from pem's own bytes without copying them, so pem must outlive
  // bio, and it does, as both end within this call.
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // Only an EC key whose group is named "prime256v1", OpenSSL's name for P-256, is returned; any
  // other key type or curve gives null.
  if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return nullptr;
  char group[64] = "";
  size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) !=
          1 ||
      std::strcmp(group, "prime256v1") != 0)
    return nullptr;
  return key;
}

}  // namespace

bool SignatureVerifies(std::string_view publicKeyPem, std::string_view data, std::string_view signature,
                       std::string& problem) {
  // ReadDerSignature only vets the bytes here, so that a malformed signature is refused just as on
  // Windows; libcrypto is then given the DER itself.
  if (!ReadDerSignature(signature, problem)) return false;
  const auto key = ReadP256Key(publicKeyPem);
  const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  bool verified = false;
  if (!key) {
    problem = "the built-in public key is not a P-256 key in PEM";
  } else if (!context ||
             EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    problem = "libcrypto could not set up the verification";
  } else {
    verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                data.size()) == 1;
    if (!verified) problem = "the signature does not verify with the built-in key";
  }
  // Nothing of this verification is left for a later caller of libcrypto to find.
  ERR_clear_error();
  return verified;
}

}  // namespace lichuan
