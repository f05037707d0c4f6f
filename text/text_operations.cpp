#include "text/text_operations.h"

#include <algorithm>

#include "text/occurrence_search.h"

namespace lichuan {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

// Width of the character that starts with byte c: the one rule of the
// double-byte code page the text operations need.
constexpr size_t CharacterWidth(char c) { return IsLeadByte(c) ? 2 : 1; }

// Answers "does a character start at offset p?" for increasing p, counting
// characters from `origin`. A byte below 0x80 always ends a character (it is a
// one-byte character or the second half of a two-byte one), so only the run of
// lead-range bytes just before p matters, and inside such a run every
// character is two bytes wide. Each byte is looked at once over all queries.
class CharacterBoundaries {
 public:
  CharacterBoundaries(std::string_view text, size_t origin) : text_(text), known_(origin) {}

  // p must not be smaller than any earlier p + 1.
  bool StartsCharacter(size_t p) {
    size_t runStart = p;
    while (runStart > known_ && IsLeadByte(text_[runStart - 1])) --runStart;
    const bool starts = (p - runStart) % 2 == 0;
    known_ = starts ? p : p + 1;  // a second byte is always followed by a boundary
    return starts;
  }

 private:
  std::string_view text_;
  size_t known_;  // a known character boundary at or before the next query
};

}  // namespace

int TextLength(std::string_view t) { return static_cast<int>(t.size()); }

Text TextLeft(std::string_view t, int n) {
  if (n <= 0) return {};
  return Text(t.substr(0, static_cast<size_t>(n)));
}

Text TextRight(std::string_view t, int n) {
  if (n <= 0) return {};
  const size_t count = std::min(t.size(), static_cast<size_t>(n));
  return Text(t.substr(t.size() - count));
}

Text TextMid(std::string_view t, int pos, int n) {
  if (pos < 1 || static_cast<size_t>(pos) > t.size() || n <= 0) return {};
  return Text(t.substr(static_cast<size_t>(pos) - 1, static_cast<size_t>(n)));
}

int FindText(std::string_view haystack, std::string_view needle, int start, LetterCase letterCase) {
  const size_t from = start > 1 ? static_cast<size_t>(start) - 1 : 0;
  if (from >= haystack.size()) return -1;
  if (needle.empty()) return 1;
  if (needle.size() > haystack.size() - from) return -1;

  CharacterBoundaries boundaries(haystack, from);
  OccurrenceSearch occurrences(haystack, needle, from, letterCase);
  for (size_t p = occurrences.Next(from); p != kNotFound; p = occurrences.Next(p + 1)) {
    if (boundaries.StartsCharacter(p)) return static_cast<int>(p) + 1;
  }
  return -1;
}

Text ReplaceSubtext(std::string_view t, std::string_view old, std::string_view replacement) {
  if (t.empty() || old.empty()) return Text(t);
  Text result;
  result.reserve(t.size());
  size_t i = 0;
  while (t.size() - i >= old.size()) {
    if (t.compare(i, old.size(), old) == 0) {
      result += replacement;
      i += old.size();
    } else {
      const size_t width = std::min(CharacterWidth(t[i]), t.size() - i);
      result.append(t, i, width);
      i += width;
    }
  }
  result.append(t, i);
  return result;
}

int CompareText(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return (order > 0) - (order < 0);
}

Text ConcatText(std::initializer_list<std::string_view> parts) {
  size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  Text result;
  result.reserve(total);
  for (std::string_view part : parts) result += part;
  return result;
}

Text TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                 int startPos, LetterCase letterCase) {
  const Text start = ReplaceSubtext(startMarker, QuotePlaceholder, "\"");
  const Text end = ReplaceSubtext(endMarker, QuotePlaceholder, "\"");
  int p = FindText(source, start, startPos, letterCase);
  if (p == -1) return {};
  p += TextLength(start);
  const int q = FindText(source, end, p, letterCase);
  if (q == -1) return {};
  return TextMid(source, p, q - p);
}

std::string_view WholeCharacterPrefix(std::string_view t, size_t maxBytes) {
  size_t end = 0;
  while (end < t.size()) {
    const size_t next = std::min(end + CharacterWidth(t[end]), t.size());
    if (next > maxBytes) break;
    end = next;
  }
  return t.substr(0, end);
}

}  // namespace lichuan
