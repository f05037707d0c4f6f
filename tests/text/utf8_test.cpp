/*
 * Checks the UTF-8 helpers of text/utf8.h: the length and continuation status read from one byte's
 * high bits, the check of one sequence with its code point decoded and written back, and the check
 * of a whole text.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lichuan {
namespace {

TEST(Utf8Bytes, LeadLengthAndContinuationByTheHighBits) {
  struct Case {
    unsigned char byte;
    size_t leadLength;
    bool continuation;
  };
  // Continuation bytes and F8 to FF start no sequence, so their lead length is 0.
  const Case cases[] = {
      {0x00, 1, false}, {0x7F, 1, false}, {0x80, 0, true},  {0xBF, 0, true},
      {0xC0, 2, false}, {0xDF, 2, false}, {0xE0, 3, false}, {0xEF, 3, false},
      {0xF0, 4, false}, {0xF7, 4, false}, {0xF8, 0, false}, {0xFF, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(Utf8LeadLength(c.byte), c.leadLength);
    EXPECT_EQ(IsUtf8Continuation(c.byte), c.continuation);
  }
}

TEST(Utf8Bytes, SequencesWrittenReadAndChecked) {
  struct Case {
    std::string_view bytes;
    size_t sequenceLength;  // 0: no well-formed sequence starts here
    char32_t codePoint;     // of a well-formed one
  };
  // The rejected rows cover overlong forms, surrogates, values past U+10FFFF, sequences cut short
  // or broken by an ASCII byte, a lone continuation byte and empty input.
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xC3\xA9", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE4\xB8\x8B", 3, 0x4E0B},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3\xA9z", 2, 0xE9},  // what follows is not read
      {"\xC0\x80", 0, 0},      // overlong
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xE4\xB8", 0, 0},  // cut short
      {"\xE4\xB8z", 0, 0},
      {"\x80", 0, 0},  // a continuation byte alone
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(Utf8SequenceLength(c.bytes), c.sequenceLength);
    // Rows with no well-formed sequence check only that the length is 0.
    if (c.sequenceLength == 0) continue;
    // For a well-formed sequence the lead byte alone must already give its full length.
    EXPECT_EQ(Utf8LeadLength(static_cast<unsigned char>(c.bytes[0])), c.sequenceLength);
    EXPECT_EQ(Utf8CodePoint(c.bytes, c.sequenceLength), c.codePoint);
    std::string written;
    // Writing the decoded code point must give back exactly the sequence's bytes, without any that
    // follow, such as the "z" after "\xC3\xA9".
    AppendUtf8(c.codePoint, written);
    EXPECT_EQ(written, c.bytes.substr(0, c.sequenceLength));
  }
}

TEST(Utf8Bytes, WholeTextIsWellFormed) {
  struct Case {
    std::string_view text;
    bool utf8;
  };
  // A text is well formed only when every sequence in it is, to its last byte; empty text counts
  // as well formed.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE4\xB8\x8B\xF0\x9F\x98\x80", true},
      {"caf\xC3\xA9\x80", false},  // a stray continuation at the end
      {"\xE9t\xE9", false},        // Latin-1
      {"ab\xE4\xB8", false},       // cut short at the end
      {"\xED\xBF\xBF", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << testing::PrintToString(std::string(c.text));
}

}  // namespace
}  // namespace lichuan
