// The text operations against the plain model in tests/support/text_reference.cpp, on
// seeded generated inputs of the shapes that drive each path of the search:
// long periodic texts full of near-misses (the fast path's budget runs out
// and the linear scan takes over), runs of lead bytes whose trail bytes are
// 0x80 and above (occurrences inside double-byte characters, again and
// again), mixed letter case, and needles of 16 bytes and more (compared
// sixteen bytes at a time).
#include "text/occurrence_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/text_reference.h"
#include "text/text_operations.h"

namespace lichuan {
namespace {

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool Coin() { return Below(2) == 0; }

  // Bytes from a small alphabet, so that near-misses are common.
  std::string Random(size_t length, std::string_view alphabet) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[Below(alphabet.size())];
    return s;
  }

  // A pattern repeated to `length` bytes, with a few bytes changed.
  std::string Periodic(size_t length, std::string_view alphabet) {
    const std::string period = Random(1 + Below(24), alphabet);
    std::string s;
    while (s.size() < length) s += period;
    s.resize(length);
    for (size_t n = Below(4); n > 0; --n) s[Below(length)] = alphabet[Below(alphabet.size())];
    return s;
  }

  // Some bytes of `text`, often cut at an odd offset (a second byte), with
  // their case flipped or the last byte changed now and then.
  std::string NeedleFrom(const std::string& text, size_t maxLength) {
    const size_t length = 1 + Below(std::min(maxLength, text.size()));
    std::string needle = text.substr(Below(text.size() - length + 1), length);
    if (Coin())
      for (char& c : needle)
        if (std::isalpha(static_cast<unsigned char>(c)) && Coin()) c ^= 0x20;
    if (Below(3) == 0) needle.back() = needle.back() == 'b' ? 'a' : 'b';
    return needle;
  }

 private:
  std::mt19937 random_;
};

constexpr std::string_view kLetters = "aAbBzZ";
constexpr std::string_view kLeadRuns =
    "\x81\x81\x81\xA1\xFE\x80\xC1"
    "aAZ\"";
constexpr std::string_view kPage =
    "aA<\"=/\x81\xD6\xD0"
    "zZ\r\n";

struct Shape {
  const char* what;
  std::string_view alphabet;
  bool periodic;
  size_t length, maxNeedle, count;
};

const Shape kShapes[] = {
    {"short mixed-case texts", kLetters, false, 40, 12, 300},
    {"two-letter texts, dense matches", "ab", false, 60, 6, 3000},
    {"lead-byte runs", kLeadRuns, false, 200, 20, 300},
    {"periodic lead-byte runs", kLeadRuns, true, 3000, 40, 100},
    {"periodic letters, long needles", kLetters, true, 5000, 300, 60},
    {"large periodic pages (sampled anchors)", kPage, true, 70000, 200, 20},
    {"large lead-byte pages", kLeadRuns, true, 70000, 64, 20},
};

LetterCase Case(bool ignore) { return ignore ? LetterCase::Ignored : LetterCase::Exact; }

std::vector<size_t> OccurrencesFound(std::string_view text, std::string_view needle, size_t origin,
                                     bool ignore, const SearchTuning& tuning) {
  std::vector<size_t> found;
  if (needle.size() > text.size() - std::min(origin, text.size())) return found;
  OccurrenceSearch search(text, needle, origin, Case(ignore), tuning);
  for (size_t p = search.Next(origin); p != OccurrenceSearch::kNotFound; p = search.Next(p + 1))
    found.push_back(p);
  return found;
}

TEST(TextOperationsAgreeWithTheModel, OnGeneratedShapes) {
  namespace ref = reference;
  Generator gen(20261212);
  for (const Shape& shape : kShapes) {
    for (size_t n = 0; n < shape.count; ++n) {
      const size_t length = 1 + gen.Below(shape.length);
      const std::string text =
          shape.periodic ? gen.Periodic(length, shape.alphabet) : gen.Random(length, shape.alphabet);
      const std::string needle = gen.NeedleFrom(text, shape.maxNeedle);
      const std::string end = gen.NeedleFrom(text, 8);
      const bool ignore = gen.Coin();
      const int start = static_cast<int>(gen.Below(length + 2)) - 1;
      const std::string where = std::string(shape.what) + " #" + std::to_string(n);

      // Every occurrence at any byte offset: the search underneath FindText,
      // through its fast path, its switch and its linear scan.
      // Besides the real tuning, one that leaves the fast path at a random
      // early point, so that small texts reach every switch.
      const size_t origin = gen.Below(length);
      const SearchTuning eager{gen.Below(8), gen.Below(2), 1 + static_cast<int>(gen.Below(8))};
      const std::vector<size_t> expected = ref::AllOccurrences(text, needle, origin, ignore);
      ASSERT_EQ(OccurrencesFound(text, needle, origin, ignore, {}), expected) << where << " from " << origin;
      ASSERT_EQ(OccurrencesFound(text, needle, origin, ignore, eager), expected)
          << where << " from " << origin << ", leaving the fast path early";

      // Every match in turn, as a caller walking a page would ask for them.
      for (int from = start, found = 0; found != -1; from = found + 1) {
        found = FindText(text, needle, from, Case(ignore));
        ASSERT_EQ(found, ref::FindText(text, needle, from, ignore)) << where << " from " << from;
      }
      ASSERT_EQ(TextBetween(text, needle, end, start, Case(ignore)),
                ref::TextBetween(text, needle, end, start, ignore))
          << where;
      ASSERT_EQ(ReplaceSubtext(text, needle, end), ref::ReplaceSubtext(text, needle, end)) << where;
    }
  }
}

}  // namespace
}  // namespace lichuan
