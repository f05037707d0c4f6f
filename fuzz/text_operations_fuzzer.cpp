// Differential fuzzing: the text operations against the plain model in
// text_reference.cpp, on random haystacks, needles, positions and case flags.
// Any disagreement aborts with both answers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz/text_reference.h"
#include "text/text_operations.h"

namespace {

template <typename T>
void Agree(const T& product, const T& model, const char* operation) {
  if (product == model) return;
  std::fprintf(stderr, "%s disagrees with the model\n", operation);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ref = lichuan::reference;
  FuzzedDataProvider input(data, size);
  const bool flag = input.ConsumeBool();
  const int start = input.ConsumeIntegralInRange<int>(-3, 300);
  const int count = input.ConsumeIntegralInRange<int>(-3, 300);
  const std::string needle = input.ConsumeRandomLengthString(24);
  const std::string endMarker = input.ConsumeRandomLengthString(8);
  // Repeating the haystack builds long periodic texts, where near-misses pile
  // up and the search has to leave its fast path.
  const int repeat = input.ConsumeIntegralInRange<int>(1, 64);
  const std::string piece = input.ConsumeRemainingBytesAsString();
  std::string haystack;
  for (int i = 0; i < repeat; ++i) haystack += piece;

  const auto letterCase = flag ? lichuan::LetterCase::Ignored : lichuan::LetterCase::Exact;
  Agree(lichuan::FindText(haystack, needle, start, letterCase), ref::FindText(haystack, needle, start, flag),
        "FindText");
  Agree(lichuan::ReplaceSubtext(haystack, needle, endMarker),
        ref::ReplaceSubtext(haystack, needle, endMarker), "ReplaceSubtext");
  Agree(lichuan::TextLeft(haystack, count), ref::TextLeft(haystack, count), "TextLeft");
  Agree(lichuan::TextRight(haystack, count), ref::TextRight(haystack, count), "TextRight");
  Agree(lichuan::TextMid(haystack, start, count), ref::TextMid(haystack, start, count), "TextMid");
  Agree(lichuan::TextBetween(haystack, needle, endMarker, start,
                              flag ? lichuan::LetterCase::Exact : lichuan::LetterCase::Ignored),
        ref::TextBetween(haystack, needle, endMarker, start, flag), "TextBetween");
  return 0;
}
