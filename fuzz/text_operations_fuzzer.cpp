// Differential fuzzing: the text operations against the plain model in
// text_reference.cpp. The input picks one of the shapes that drive each path
// of the search (long periodic texts, runs of double-byte characters whose
// trail bytes are 0x80 and above, needles cut from the text itself, often
// long, with their case flipped) and a tuning that makes the search leave its
// fast path early. Any disagreement aborts with both answers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/text_reference.h"
#include "text/occurrence_search.h"
#include "text/text_operations.h"

namespace {

namespace ref = lichuan::reference;
using lichuan::LetterCase;

template <typename T>
void Agree(const T& product, const T& model, const char* operation) {
  if (product == model) return;
  std::fprintf(stderr, "%s disagrees with the model\n", operation);
  std::abort();
}

// Each input byte as a one-byte character or, for odd bytes, a double-byte
// one whose trail byte is also 0x80 or above.
std::string DoubleByteRuns(const std::string& piece) {
  std::string out;
  for (const char c : piece) {
    const auto b = static_cast<unsigned char>(c);
    if (b & 1) {
      out += static_cast<char>(0x80 | b);
      out += static_cast<char>(0x80 | (b >> 1));
    } else {
      out += "aAbZ"[b >> 1 & 3];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool flag = input.ConsumeBool();
  const int shape = input.ConsumeIntegralInRange<int>(0, 2);
  const int start = input.ConsumeIntegralInRange<int>(-3, 300);
  const int count = input.ConsumeIntegralInRange<int>(-3, 300);
  const lichuan::SearchTuning eager{input.ConsumeIntegralInRange<size_t>(0, 16),
                                    input.ConsumeIntegralInRange<size_t>(0, 2),
                                    input.ConsumeIntegralInRange<int>(1, 9)};
  std::string needle = input.ConsumeRandomLengthString(24);
  const std::string endMarker = input.ConsumeRandomLengthString(8);
  const size_t cutAt = input.ConsumeIntegral<uint16_t>();
  const size_t cutLength = input.ConsumeIntegralInRange<size_t>(1, 300);
  const bool flipCase = input.ConsumeBool();
  // Repeating the haystack builds long periodic texts, where near-misses pile
  // up and the search has to leave its fast path.
  const int repeat = input.ConsumeIntegralInRange<int>(1, 64);
  std::string piece = input.ConsumeRemainingBytesAsString();
  if (shape == 1) piece = DoubleByteRuns(piece);
  std::string haystack;
  for (int i = 0; i < repeat; ++i) haystack += piece;
  if (shape == 2 && !haystack.empty()) {
    // A needle cut from the text itself: it occurs, often many times over.
    const size_t at = cutAt % haystack.size();
    needle = haystack.substr(at, cutLength);
    if (flipCase)
      for (char& c : needle)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
  }

  const auto letterCase = flag ? LetterCase::Ignored : LetterCase::Exact;
  // The first few matches in turn, as a caller walking a page asks for them
  // (an empty needle is found at 1 from anywhere, so it ends the walk).
  for (int from = start, walked = 0; walked < 16; ++walked) {
    const int found = lichuan::FindText(haystack, needle, from, letterCase);
    Agree(found, ref::FindText(haystack, needle, from, flag), "FindText");
    if (found == -1 || found < from) break;
    from = found + 1;
  }
  if (!needle.empty() && haystack.size() <= 4096) {
    const size_t origin = static_cast<size_t>(std::max(start, 0)) % (haystack.size() + 1);
    if (needle.size() <= haystack.size() - origin) {
      const std::vector<size_t> expected = ref::AllOccurrences(haystack, needle, origin, flag);
      for (const lichuan::SearchTuning& tuning : {lichuan::SearchTuning{}, eager}) {
        lichuan::OccurrenceSearch search(haystack, needle, origin, letterCase, tuning);
        std::vector<size_t> found;
        for (size_t p = search.Next(origin); p != lichuan::OccurrenceSearch::kNotFound;
             p = search.Next(p + 1))
          found.push_back(p);
        Agree(found, expected, "OccurrenceSearch");
      }
    }
  }
  Agree(lichuan::ReplaceSubtext(haystack, needle, endMarker),
        ref::ReplaceSubtext(haystack, needle, endMarker), "ReplaceSubtext");
  Agree(lichuan::TextLeft(haystack, count), ref::TextLeft(haystack, count), "TextLeft");
  Agree(lichuan::TextRight(haystack, count), ref::TextRight(haystack, count), "TextRight");
  Agree(lichuan::TextMid(haystack, start, count), ref::TextMid(haystack, start, count), "TextMid");
  Agree(lichuan::TextBetween(haystack, needle, endMarker, start, letterCase),
        ref::TextBetween(haystack, needle, endMarker, start, flag), "TextBetween");
  return 0;
}
