/*
 * Models the text operations byte by byte, with no speed tricks: a byte of 0x80 or above counts as
 * a two-byte character, so FindText and ReplaceSubtext step over its second byte and never start a
 * match there. FindText underlies TextBetween and AllOccurrences, and positions are 1-based.
 */
#include "tests/support/text_reference.h"

namespace lichuan::reference {
namespace {

// Only A-Z fold, by adding 32; any byte in A-Z folds, including one that sits as a second byte.
unsigned char Fold(unsigned char b, bool ignoreCase) {
  return ignoreCase && b >= 'A' && b <= 'Z' ? b + 32 : b;
}

// The step from one candidate to the next: 2 past a lead byte, else 1.
long Width(char c) { return static_cast<unsigned char>(c) >= 0x80 ? 2 : 1; }

}  // namespace

int FindText(std::string_view haystack, std::string_view needle, int start, bool ignoreCase) {
  const long length = static_cast<long>(haystack.size());
  // A start of 0 or below means the first byte; start 4 gives offset 3.
  const long offset = start > 1 ? start - 1L : 0L;
  if (offset >= length) return -1;
  // An empty needle gives 1, not the start, but only once the start lies inside the text, so an
  // empty haystack gives -1.
  if (needle.empty()) return 1;
  // Steps from the start, so a start on a second byte reads it as a character of its own. For
  // "ab\x81" and "\x81": candidates 0, 1, 2, found at 3.
  for (long candidate = offset; length - candidate >= static_cast<long>(needle.size());
       candidate += Width(haystack[candidate])) {
    bool equal = true;
    for (size_t i = 0; i < needle.size() && equal; ++i)
      equal = Fold(haystack[candidate + i], ignoreCase) == Fold(needle[i], ignoreCase);
    if (equal) return static_cast<int>(candidate + 1);
  }
  return -1;
}

std::string ReplaceSubtext(std::string_view t, std::string_view old, std::string_view replacement) {
  if (t.empty() || old.empty()) return std::string(t);
  std::string out;
  size_t i = 0;
  while (t.size() - i >= old.size()) {
    if (t.substr(i, old.size()) == old) {
      out += replacement;
      // Jumping past the match keeps the replacement from being scanned again: "aa" with "a" to
      // "aa" gives "aaaa".
      i += old.size();
    } else {
      const size_t width = static_cast<size_t>(Width(t[i]));
      out += t.substr(i, width);
      i += width;
      // A lone lead byte at the end would step one past the text; clamping keeps substr below in
      // range.
      if (i > t.size()) i = t.size();
    }
  }
  return out + std::string(t.substr(i));
}

std::string TextLeft(std::string_view t, int n) {
  if (n <= 0) return "";
  return std::string(t.substr(0, std::min<size_t>(static_cast<size_t>(n), t.size())));
}

std::string TextRight(std::string_view t, int n) {
  if (n <= 0) return "";
  const size_t count = std::min<size_t>(static_cast<size_t>(n), t.size());
  return std::string(t.substr(t.size() - count));
}

std::string TextMid(std::string_view t, int pos, int n) {
  const long length = static_cast<long>(t.size());
  if (pos < 1 || pos > length || n <= 0) return "";
  // "abcdef" from 3 for 10 clamps to 4 bytes, "cdef".
  const long count = std::min<long>(n, length - pos + 1);
  return std::string(t.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(count)));
}

std::string TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                        int startPos, bool ignoreCase) {
  // The placeholder in either marker becomes a double quote before searching.
  const std::string quotePlaceholder = "#\xD2\xFD\xBA\xC5";
  const std::string start = ReplaceSubtext(startMarker, quotePlaceholder, "\"");
  const std::string end = ReplaceSubtext(endMarker, quotePlaceholder, "\"");
  int p = FindText(source, start, startPos, ignoreCase);
  // The end is searched from just past the start marker: in "[1]" with "[", p becomes 2, q is 3,
  // and TextMid(2, 1) gives "1".
  if (p != -1) p += static_cast<int>(start.size());
  if (p == -1) return "";
  const int q = FindText(source, end, p, ignoreCase);
  if (q == -1) return "";
  return TextMid(source, p, q - p);
}

std::vector<size_t> AllOccurrences(std::string_view text, std::string_view needle, size_t origin,
                                   bool ignoreCase) {
  std::vector<size_t> found;
  for (size_t p = origin; p + needle.size() <= text.size(); ++p)
    if (FindText(text.substr(p, needle.size()), needle, 1, ignoreCase) == 1) found.push_back(p);
  return found;
}

}  // namespace lichuan::reference
