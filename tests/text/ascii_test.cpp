/*
 * Checks the byte classes and hex values of text/ascii.h against a table of bytes at each class's
 * edges, then case-insensitive equality and the HTTP token check on pairs of strings. Each row
 * gives the byte's expected answer for every class, so a byte wrongly added to any class fails,
 * not just the one the row was written for.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lichuan {
namespace {

TEST(AsciiClasses, EachByteInItsClassesAndNoOther) {
  struct Case {
    char byte;
    bool digit, alpha, whitespace, httpWhitespace, spaceOrTab, token, control;
    // -1 where the byte is no hex digit.
    int hex;
  };
  // The bytes at the edges of each class, and a few that belong to none.
  const Case cases[] = {
      {'0', true, false, false, false, false, true, false, 0},
      {'9', true, false, false, false, false, true, false, 9},
      {'/', false, false, false, false, false, false, false, -1},
      {':', false, false, false, false, false, false, false, -1},
      {'a', false, true, false, false, false, true, false, 10},
      {'f', false, true, false, false, false, true, false, 15},
      {'g', false, true, false, false, false, true, false, -1},
      {'z', false, true, false, false, false, true, false, -1},
      {'A', false, true, false, false, false, true, false, 10},
      {'F', false, true, false, false, false, true, false, 15},
      {'Z', false, true, false, false, false, true, false, -1},
      {'@', false, false, false, false, false, false, false, -1},
      {'[', false, false, false, false, false, false, false, -1},
      {'`', false, false, false, false, false, true, false, -1},
      {'{', false, false, false, false, false, false, false, -1},
      {' ', false, false, true, true, true, false, false, -1},
      {'\t', false, false, true, true, true, false, true, -1},
      {'\n', false, false, true, true, false, false, true, -1},
      {'\r', false, false, true, true, false, false, true, -1},
      {'\f', false, false, true, false, false, false, true, -1},
      {'\v', false, false, false, false, false, false, true, -1},
      {'\0', false, false, false, false, false, false, true, -1},
      {'!', false, false, false, false, false, true, false, -1},
      {'~', false, false, false, false, false, true, false, -1},
      {'"', false, false, false, false, false, false, false, -1},
      {'(', false, false, false, false, false, false, false, -1},
      {'\x7F', false, false, false, false, false, false, true, -1},
      {'\x80', false, false, false, false, false, false, false, -1},
      {'\xC1', false, false, false, false, false, false, false, -1},  // 'A' | 0x80
  };
  // The rows show the differences between classes: form feed is whitespace but not HTTP
  // whitespace, vertical tab is in neither yet is a control, tab is both whitespace and a control,
  // DEL is a control while 0x80 is not, and the backtick is a token byte where "@", "[" and "{"
  // are not.
  for (const Case& c : cases) {
    // The byte as an unsigned number, so bytes from 0x80 on print as 128 to 255 rather than
    // negative.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.byte)));
    EXPECT_EQ(IsAsciiDigit(c.byte), c.digit);
    EXPECT_EQ(IsAsciiAlpha(c.byte), c.alpha);
    // Alphanumeric has no column of its own; it must be exactly digit or letter.
    EXPECT_EQ(IsAsciiAlphanumeric(c.byte), c.digit || c.alpha);
    EXPECT_EQ(IsAsciiWhitespace(c.byte), c.whitespace);
    EXPECT_EQ(IsHttpWhitespace(c.byte), c.httpWhitespace);
    EXPECT_EQ(IsSpaceOrTab(c.byte), c.spaceOrTab);
    EXPECT_EQ(IsHttpTokenCharacter(c.byte), c.token);
    EXPECT_EQ(IsControlCharacter(c.byte), c.control);
    // Only 0-9, a-f and A-F give 0 to 15; "g" and "Z" must give -1.
    EXPECT_EQ(HexDigitValue(c.byte), c.hex);
  }
}

TEST(AsciiClasses, TokensAndCaseFolding) {
  struct Case {
    std::string_view a, b;
    bool equalIgnoringCase;
    bool aIsToken;
  };
  // Equality needs the same length, as "abc" against "ab" shows, and folds nothing outside A-Z.
  const Case cases[] = {
      {"utf-8", "UTF-8", true, true},
      {"Content-Type", "content-type", true, true},
      {"text/html", "TEXT/HTML", true, false},  // "/" is no token byte
      {"", "", true, false},                    // nor is nothing a token
      {"abc", "abd", false, true},
      {"abc", "ab", false, true},
      {"a b", "A B", true, false},
      {"\xC3\xA9", "\xC3\x89", false, false},  // only A-Z fold
      {"@", "`", false, false},                // the bytes beside A-Z and a-z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equalIgnoringCase);
    // Asked both ways round, so the comparison must be symmetric.
    EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equalIgnoringCase);
    // Only the first string of each pair is checked as a token.
    EXPECT_EQ(IsHttpToken(c.a), c.aIsToken);
  }
}

}  // namespace
}  // namespace lichuan
