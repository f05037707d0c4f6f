/*
 * Checks ReadDerSignature on DER signatures built by hand from two small helpers. Each malformed
 * case must be refused with the one expected reason after a common prefix. A sound pair is read
 * into fixed-width numbers: r and s, each left-padded to 32 bytes.
 */
#include "web/der_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace lichuan {
namespace {

// Writes tag 0x02 and a single length byte equal to the size, so it only makes short-form lengths,
// which need a content under 128 bytes. The test's largest INTEGER is 35 bytes.
std::string Integer(std::string value) { return std::string{0x02, static_cast<char>(value.size())} + value; }

// The same single-byte length for a SEQUENCE. A sound pair of 32 and 31 bytes gives 2 + 34 + 33 =
// 69 bytes.
std::string Sequence(std::string content) {
  return std::string{0x30, static_cast<char>(content.size())} + content;
}

// The DER reading, on signatures written by hand around one good pair.
TEST(DerSignature, ReadsExactlyOneSequenceOfTwoPositiveIntegers) {
  // r32's top bit is clear, so it needs no leading zero. high32's top bit is set, so as an INTEGER
  // it reads as negative unless a zero byte comes first.
  const std::string r32(32, '\x7f'), s31(31, '\x11'), high32 = "\x80" + std::string(31, '\x01');
  const struct {
    const char* what;
    std::string der;
    std::string problem;  // "" when read
  } cases[] = {
      {"32 and 31 bytes", Sequence(Integer(r32) + Integer(s31)), ""},
      {"a leading zero before a high bit", Sequence(Integer('\0' + high32) + Integer("\x01")), ""},
      {"empty", "", "no SEQUENCE"},
      {"not a SEQUENCE", "\x31\x00", "no SEQUENCE"},
      {"cut short", Sequence(Integer(r32) + Integer(s31)).substr(0, 40), "cut short"},
      {"bytes after it", Sequence(Integer(r32) + Integer(s31)) + '\0', "bytes after it"},
      {"a long-form length", "\x30\x81\x06" + Integer("\x01") + Integer("\x01"),
       "a SEQUENCE length not in its short form"},
      {"one INTEGER", Sequence(Integer(r32)), "s: cut short"},
      {"three INTEGERs", Sequence(Integer(r32) + Integer(s31) + Integer("\x01")),
       "more than two INTEGERs in the SEQUENCE"},
      {"not an INTEGER", Sequence("\x04\x01\x01" + Integer(s31)), "r: not an INTEGER"},
      {"negative", Sequence(Integer(high32) + Integer(s31)), "r: negative"},
      {"zero", Sequence(Integer(r32) + Integer(std::string(1, '\0'))), "s: zero"},
      {"a needless leading zero", Sequence(Integer('\0' + r32) + Integer(s31)),
       "r: not in its shortest form"},
      {"34 bytes", Sequence(Integer(std::string(2, '\0') + high32) + Integer(s31)),
       "r: not 1 to 33 bytes long"},
      {"33 bytes, no leading zero", Sequence(Integer("\x01" + r32) + Integer(s31)),
       "r: larger than 32 bytes"},
      {"an empty INTEGER", Sequence(Integer("") + Integer(s31)), "r: not 1 to 33 bytes long"},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<P256SignatureNumbers> numbers = ReadDerSignature(c.der, problem);
    // An empty expected problem marks a signature that must be read; its own problem text is
    // printed if it is not.
    if (c.problem.empty()) {
      EXPECT_TRUE(numbers) << c.what << ": " << problem;
    } else {
      EXPECT_FALSE(numbers) << c.what;
      EXPECT_EQ(problem, "the signature is not one DER ECDSA signature: " + c.problem) << c.what;
    }
  }
  std::string problem;
  const auto numbers = ReadDerSignature(Sequence(Integer(r32) + Integer(s31)), problem);
  ASSERT_TRUE(numbers);
  EXPECT_EQ(std::string(numbers->begin(), numbers->begin() + 32), r32);
  // s had 31 bytes, so it comes back with one zero byte in front to fill its 32.
  EXPECT_EQ(std::string(numbers->begin() + 32, numbers->end()), '\0' + s31);
}

}  // namespace
}  // namespace lichuan
