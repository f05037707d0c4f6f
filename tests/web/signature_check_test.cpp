/*
 * Checks SignatureVerifies against keys and signatures that openssl makes through SigningKeys. A
 * true result must leave the problem text empty. Each kind of failure must give its own exact
 * message: wrong key, changed data, malformed DER, a P-384 key or no key at all.
 */
#include "web/signature_check.h"

#include <gtest/gtest.h>

#include "tests/support/signing_keys.h"

namespace lichuan {
namespace {

using test_support::SigningKeys;

// Signatures made by the openssl command line, verified by the platform.
TEST(SignatureCheck, VerifiesWhatTheKeySignedAndNothingElse) {
  SigningKeys keys;
  const std::string key = keys.Make("maintainer"), other = keys.Make("other"),
                    p384 = keys.Make("p384", "secp384r1");
  // Without openssl's keys, every row would fail for reasons that have nothing to do with the
  // checker, so the test stops here.
  ASSERT_FALSE(key.empty() || other.empty() || p384.empty()) << "openssl could not make the keys";
  const std::string table = "version\t2\n1\ta\tb\n";
  const std::string good = keys.Sign("maintainer", table);
  ASSERT_FALSE(good.empty());
  const struct {
    const char* what;
    std::string key;
    std::string data;
    std::string signature;
    std::string problem;  // "" when it verifies
  } cases[] = {
      {"the maintainer's signature", key, table, good, ""},
      {"signed by another key", key, table, keys.Sign("other", table),
       "the signature does not verify with the built-in key"},
      {"over other bytes", key, table + " ", good, "the signature does not verify with the built-in key"},
      {"truncated", key, table, good.substr(0, good.size() - 1),
       "the signature is not one DER ECDSA signature: cut short"},
      {"bytes after it", key, table, good + '\0',
       "the signature is not one DER ECDSA signature: bytes after it"},
      {"no signature", key, table, "", "the signature is not one DER ECDSA signature: no SEQUENCE"},
      {"a P-384 key", p384, table, good, "the built-in public key is not a P-256 key in PEM"},
      {"no key", "", table, good, "the built-in public key is not a P-256 key in PEM"},
  };
  for (const auto& c : cases) {
    std::string problem;
    // Both the result and the message are compared, so a verifying call must leave problem empty.
    EXPECT_EQ(SignatureVerifies(c.key, c.data, c.signature, problem), c.problem.empty()) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
}

}  // namespace
}  // namespace lichuan
