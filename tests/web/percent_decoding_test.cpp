#include <gtest/gtest.h>

#include <string>

#include "web/percent_encoding.h"

namespace lichuan {
namespace {

TEST(PercentDecoded, TwoHexDigitsAfterAPercentSignAreAByte) {
  struct Case {
    std::string text, decoded;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%2f%2F", "//"},               // either case of digit
      {"%E4%B8%AD", "\xE4\xB8\xAD"},  // bytes, whatever they make
      {std::string("%00"), std::string(1, '\0')},
      {"x%41", "xA"},        // an escape that ends the text
      {"%41%", "A%"},        // a sign with nothing after it stays
      {"%4", "%4"},          // and one with one digit
      {"%4g%g4", "%4g%g4"},  // and one without two digits
      {"%%41", "%A"},        // the next sign may start an escape
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecoded(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace lichuan
