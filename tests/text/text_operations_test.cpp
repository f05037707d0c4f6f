#include "text/text_operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "text/occurrence_search.h"

namespace lichuan {
namespace {

// Two CP936 characters used below: 中 is D6 D0; 丂 is 81 40 ("@" as its second
// byte); 丄 is 81 5A ("Z" as its second byte).
constexpr const char* kZhong = "\xD6\xD0";
constexpr const char* kSecondByteAt = "\x81\x40";
constexpr const char* kSecondByteZ = "\x81\x5A";

TEST(TextCutting, LeftRightMidClampTheirArguments) {
  struct Case {
    const char* what;
    Text actual;
    Text expected;
  };
  const Case cases[] = {
      {"left 0", TextLeft("abc", 0), ""},
      {"left negative", TextLeft("abc", -3), ""},
      {"left 2", TextLeft("abc", 2), "ab"},
      {"left past end", TextLeft("abc", 9), "abc"},
      {"right 0", TextRight("abc", 0), ""},
      {"right 2", TextRight("abc", 2), "bc"},
      {"right past end", TextRight("abc", 5), "abc"},
      {"mid inside", TextMid("abcdef", 3, 2), "cd"},
      {"mid past end", TextMid("abcdef", 3, 10), "cdef"},
      {"mid last byte", TextMid("abc", 3, 1), "c"},
      {"mid start past end", TextMid("abc", 4, 1), ""},
      {"mid start 0", TextMid("abc", 0, 2), ""},
      {"mid count 0", TextMid("abc", 1, 0), ""},
      {"mid cuts a character", TextMid(std::string("a") + kZhong, 2, 1), "\xD6"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength(kZhong), 2);
}

TEST(TextCutting, WholeCharacterPrefixNeverSplitsACharacter) {
  const std::string zhong(kZhong);
  struct Case {
    const char* what;
    std::string text;
    size_t maxBytes;
    std::string expected;
  } const cases[] = {
      {"shorter than the limit", "abc", 5, "abc"},
      {"cut inside ASCII", "abcdef", 4, "abcd"},
      {"limit 0", "abc", 0, ""},
      {"a character that would cross the limit stays out", "a" + zhong + "b", 2, "a"},
      {"a character that ends at the limit stays in", "a" + zhong + "b", 3, "a" + zhong},
      {"0x80 starts a two-byte character",
       "a\x80"
       "bc",
       2, "a"},
      {"a lead byte alone at the end counts as one byte", "a\xD6", 2, "a\xD6"},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeCharacterPrefix(c.text, c.maxBytes), c.expected) << c.what;
}

TEST(FindText, PositionsStartsAndCase) {
  struct Case {
    const char* what;
    std::string haystack, needle;
    int start;
    bool ignoreCase;
    int expected;
  };
  const std::string zhongA = std::string(kZhong) + "a";
  const Case cases[] = {
      {"first match", "abcabc", "c", 0, false, 3},
      {"start skips earlier match", "abcabc", "c", 4, false, 6},
      {"start on the match", "abcabc", "c", 6, false, 6},
      {"start past last match", "abcabc", "c", 7, false, -1},
      {"start 0 is the first byte", "abcabc", "c", 0, false, 3},
      {"negative start is the first byte", "abcabc", "c", -5, false, 3},
      {"start past the end", "abc", "a", 4, false, -1},
      {"needle longer than the rest", "abc", "bcd", 2, false, -1},
      {"ignore case folds A-Z", "ABC", "b", 0, true, 2},
      {"case counts otherwise", "ABC", "b", 0, false, -1},
      {"ignore case both sides", "xHrEf=", "HREF", 0, true, 2},
      {"only A-Z fold", "\xC0", "\xE0", 0, true, -1},
      {"empty needle", "abc", "", 0, false, 1},
      {"empty needle is 1 not the start", "abc", "", 3, false, 1},
      {"empty needle past the end", "abc", "", 4, false, -1},
      {"empty needle in empty haystack", "", "", 0, false, -1},
      {"empty haystack", "", "a", 0, false, -1},
      // A needle equal to a second byte is not found inside the character.
      {"second byte is not a start", kSecondByteAt, "@", 0, false, -1},
      {"after the character it is", std::string(kSecondByteAt) + "@", "@", 0, false, 3},
      {"match after a double-byte char", zhongA, "a", 0, false, 3},
      // Stepping counts from the start position, so a start on a second byte
      // reads that byte as a character of its own.
      {"start on a second byte", kSecondByteAt, "@", 2, false, 2},
      // Folding also applies to a second byte: 81 5A matches 81 7A.
      {"second bytes fold too", kSecondByteZ, "\x81z", 0, true, 1},
      {"a lead byte at the very end", "ab\x81", "\x81", 0, false, 3},
      {"overlapping candidates", "aaab", "aab", 0, false, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindText(c.haystack, c.needle, c.start, c.ignoreCase ? LetterCase::Ignored : LetterCase::Exact),
              c.expected)
        << c.what;
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

TEST(FindText, StaysLinearOnAdversarialPages) {
  // On each page a naive search compares about haystack x needle bytes. On
  // "abab..." every needle byte is common and every other offset passes a
  // quick check of two of its bytes, so search-and-check strategies go
  // quadratic too; in the double-byte page every near-match falls on a second
  // byte. The search counts the bytes it compares, and every occurrence is
  // walked, as FindText walks them.
  const std::string plain(4u << 20, 'a');
  const std::string abab = Repeated("ab", 2u << 20);
  const std::string pairs = Repeated("\x81\x61", 2u << 20);
  struct Case {
    const char* what;
    const std::string& haystack;
    std::string needle;
  };
  const Case cases[] = {
      {"near-miss at the end of the needle", plain, std::string(64 * 1024, 'a') + "b"},
      {"needle of common bytes", abab, Repeated("ab", 16 * 1024) + "ba" + Repeated("ab", 16 * 1024)},
      {"double-byte near-miss", pairs,
       Repeated("a\x81", 16 * 1024) + "\x81\x81" + Repeated("a\x81", 16 * 1024)},
      {"every occurrence on a second byte", pairs, "a\x81\x61"},
  };
  for (const Case& c : cases) {
    for (const LetterCase letterCase : {LetterCase::Exact, LetterCase::Ignored}) {
      EXPECT_EQ(FindText(c.haystack, c.needle, 0, letterCase), -1) << c.what;
      OccurrenceSearch search(c.haystack, c.needle, 0, letterCase);
      size_t occurrences = 0;
      for (size_t p = search.Next(0); p != OccurrenceSearch::kNotFound; p = search.Next(p + 1)) ++occurrences;
      EXPECT_LE(search.BytesCompared(), 4 * c.haystack.size() + 64 * c.needle.size() + 4096)
          << c.what << " after " << occurrences << " occurrences";
    }
  }
  // The same shapes at 30 MB with a megabyte of needle: quadratic work would
  // take hours and end at the test's time-out.
  const std::string large = Repeated("ab", 15u << 20);
  const std::string largeNeedle = Repeated("ab", 256 * 1024) + "ba" + Repeated("ab", 256 * 1024);
  EXPECT_EQ(FindText(large, largeNeedle), -1);
  EXPECT_EQ(FindText(large, largeNeedle, 0, LetterCase::Ignored), -1);
}

TEST(ReplaceSubtext, ReplacesWholeCharactersOnly) {
  struct Case {
    const char* what;
    std::string text, old, replacement, expected;
  };
  const Case cases[] = {
      {"every occurrence", "a#b#c", "#", "-", "a-b-c"},
      {"empty text", "", "#", "-", ""},
      {"empty old", "abc", "", "-", "abc"},
      {"no re-scan of the replacement", "aa", "a", "aa", "aaaa"},
      {"non-overlapping", "aaa", "aa", "b", "ba"},
      {"placeholder to quote", std::string("say #\xD2\xFD\xBA\xC5hi"), std::string(QuotePlaceholder), "\"",
       "say \"hi"},
      {"not inside a character", kSecondByteAt, "@", "!", kSecondByteAt},
      {"rest shorter than old", "ab", "abc", "x", "ab"},
      {"lone lead byte at the end", "a\x81", "b", "x", "a\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceSubtext(c.text, c.old, c.replacement), c.expected) << c.what;
}

TEST(CompareAndConcat, ByteOrderAndJoining) {
  EXPECT_EQ(CompareText("", ""), 0);
  EXPECT_EQ(CompareText("a", ""), 1);
  EXPECT_EQ(CompareText("", "a"), -1);
  EXPECT_EQ(CompareText("\x80", "a"), 1);  // unsigned bytes
  EXPECT_EQ(CompareText("ab", "abc"), -1);
  EXPECT_EQ(ConcatText({"http://", "", "h.example", "/p"}), "http://h.example/p");
  EXPECT_EQ(ConcatText({}), "");
}

TEST(TextBetween, CutsBetweenTheFirstStartMarkerAndTheNextEnd) {
  struct Case {
    const char* what;
    std::string source, start, end;
    int startPos;
    bool caseSensitive;
    std::string expected;
  };
  const std::string quote(QuotePlaceholder);
  const Case cases[] = {
      {"start marker case ignored", "x<a href=\"/p/1\" id", "HREF=\"", "\"", 0, false, "/p/1"},
      {"case-sensitive when asked", "x<a href=\"/p/1\" id", "HREF=\"", "\"", 0, true, ""},
      {"end right after start", "a[]b", "[", "]", 0, false, ""},
      {"no end marker", "a[b", "[", "]", 0, false, ""},
      {"no markers", "no markers", "[", "]", 0, false, ""},
      {"placeholder spells a quote", "say \"hi\" now", "say " + quote, quote, 0, false, "hi"},
      {"only the first start counts", "[1] [2]", "[", "]", 0, false, "1"},
      {"first start without end", "[1 [2]", "[", ";", 0, false, ""},
      {"start position", "[1] [2]", "[", "]", 2, false, "2"},
      // The end marker is searched only after the start marker.
      {"end before start ignored", "]x[y]", "[", "]", 0, false, "y"},
      // A marker letter hidden as a second byte is not a marker.
      {"second byte is not a marker", std::string("\x81[") + "[a]", "[", "]", 0, false, "a"},
      {"double-byte link", std::string("<") + kZhong + ">", "<", ">", 0, false, kZhong},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextBetween(c.source, c.start, c.end, c.startPos,
                          c.caseSensitive ? LetterCase::Exact : LetterCase::Ignored),
              c.expected)
        << c.what;
}

TEST(TextCutting, LeadBytesAreThoseOf0x80AndAbove) {
  struct Case {
    char byte;
    bool lead;
  };
  const Case cases[] = {{'\0', false},  {'A', false},   {'\x7F', false},
                        {'\x80', true}, {'\xB0', true}, {'\xFF', true}};
  for (const Case& c : cases) EXPECT_EQ(IsLeadByte(c.byte), c.lead) << static_cast<int>(c.byte);
}

}  // namespace
}  // namespace lichuan
