#include "text/text_operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lichuan {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

constexpr bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Width of the character that starts with byte c: the one rule of the
// double-byte code page the text operations need.
constexpr size_t CharacterWidth(char c) { return IsLeadByte(c) ? 2 : 1; }

constexpr unsigned char FoldCase(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

constexpr bool IsAsciiLetter(unsigned char b) { return FoldCase(b) >= 'a' && FoldCase(b) <= 'z'; }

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

// How common a byte is in HTML, lower is rarer; used to pick the byte that the
// case-insensitive search looks for with memchr. Letters are never picked.
int Commonness(unsigned char b) {
  if (IsAsciiLetter(b)) return 100;
  if ((b >= '0' && b <= '9') || std::strchr(" \"'=<>/.-:", b) != nullptr) return 3;
  if (b == '\r' || b == '\n' || b == '\t') return 2;
  return 1;
}

// Enumerates the occurrences of a needle at any byte offset, in increasing
// order. A fast path (glibc memmem, or memchr on a byte that case folding
// leaves alone plus a check) is used while it pays; if the checks start to
// cost more than a small multiple of the bytes passed, as on text built to
// defeat it, the search switches to Knuth-Morris-Pratt, which is linear.
class OccurrenceSearch {
 public:
  OccurrenceSearch(std::string_view haystack, std::string_view needle, size_t origin,
                   bool ignoreCase)
      : haystack_(haystack), needle_(needle), origin_(origin), ignoreCase_(ignoreCase) {
    if (ignoreCase_) {
      int best = 100;
      for (size_t i = 0; i < needle_.size(); ++i) {
        const int score = Commonness(static_cast<unsigned char>(needle_[i]));
        if (score < best) best = score, anchor_ = i;
      }
      if (anchor_ == kNotFound) SwitchToLinear(origin);
    }
  }

  // The first occurrence at or after `from`; `from` is origin first, then one
  // past the previous occurrence.
  size_t Next(size_t from) {
    // Every call after the first means the previous occurrence began inside a
    // double-byte character. That is rare on real pages; when it keeps
    // happening, the fast path would rescan the same text again and again.
    if (!linear_ && (++calls_ > kMaxFastCalls || work_ > 2 * (from - origin_) + 64 * needle_.size() + 4096))
      SwitchToLinear(from);
    return linear_ ? NextLinear() : NextFast(from);
  }

 private:
  size_t NextFast(size_t from) {
    const size_t m = needle_.size();
    const char* base = haystack_.data();
    if (!ignoreCase_) {
      // string_view::find rather than memmem, which Windows lacks.
      const size_t hit = haystack_.find(needle_, from);
      return hit == std::string_view::npos ? kNotFound : hit;
    }
    const char anchorByte = needle_[anchor_];
    for (size_t candidate = from; candidate + m <= haystack_.size();) {
      const char* scanFrom = base + candidate + anchor_;
      const size_t scanLength = haystack_.size() - m + 1 - candidate;
      const void* hit = std::memchr(scanFrom, anchorByte, scanLength);
      if (hit == nullptr) return kNotFound;
      candidate = static_cast<const char*>(hit) - base - anchor_;
      size_t i = 0;
      while (i < m && FoldCase(static_cast<unsigned char>(base[candidate + i])) ==
                          FoldCase(static_cast<unsigned char>(needle_[i])))
        ++i;
      work_ += i + 1;
      if (i == m) return candidate;
      if (work_ > 2 * (candidate - origin_) + 64 * m + 4096) {
        SwitchToLinear(candidate + 1);
        return NextLinear();
      }
      ++candidate;
    }
    return kNotFound;
  }

  unsigned char At(size_t i, std::string_view s) const {
    const auto b = static_cast<unsigned char>(s[i]);
    return ignoreCase_ ? FoldCase(b) : b;
  }

  void SwitchToLinear(size_t from) {
    linear_ = true;
    scan_ = from;
    matched_ = 0;
    // failure_[i]: length of the longest proper border of needle[0..i].
    failure_.assign(needle_.size(), 0);
    for (size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && At(i, needle_) != At(k, needle_)) k = failure_[k - 1];
      if (At(i, needle_) == At(k, needle_)) ++k;
      failure_[i] = k;
    }
  }

  size_t NextLinear() {
    const size_t m = needle_.size();
    while (scan_ < haystack_.size()) {
      const unsigned char b = At(scan_++, haystack_);
      while (matched_ > 0 && b != At(matched_, needle_)) matched_ = failure_[matched_ - 1];
      if (b == At(matched_, needle_)) ++matched_;
      if (matched_ == m) {
        matched_ = failure_[m - 1];
        return scan_ - m;
      }
    }
    return kNotFound;
  }

  std::string_view haystack_, needle_;
  size_t origin_;
  bool ignoreCase_;
  size_t anchor_ = kNotFound;
  static constexpr int kMaxFastCalls = 8;
  int calls_ = 0;
  size_t work_ = 0;  // bytes compared by the fast path's checks
  bool linear_ = false;
  std::vector<size_t> failure_;
  size_t scan_ = 0, matched_ = 0;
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

int FindText(std::string_view haystack, std::string_view needle, int start, bool ignoreCase) {
  const size_t from = start > 1 ? static_cast<size_t>(start) - 1 : 0;
  if (from >= haystack.size()) return -1;
  if (needle.empty()) return 1;
  if (needle.size() > haystack.size() - from) return -1;

  CharacterBoundaries boundaries(haystack, from);
  OccurrenceSearch occurrences(haystack, needle, from, ignoreCase);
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

Text TextBetween(std::string_view source, std::string_view startMarker,
                 std::string_view endMarker, int startPos, bool caseSensitive) {
  const Text start = ReplaceSubtext(startMarker, QuotePlaceholder, "\"");
  const Text end = ReplaceSubtext(endMarker, QuotePlaceholder, "\"");
  const bool ignoreCase = !caseSensitive;

  int p = FindText(source, start, startPos, ignoreCase);
  if (p == -1) return {};
  p += TextLength(start);
  const int q = FindText(source, end, p, ignoreCase);
  if (q == -1) return {};
  return TextMid(source, p, q - p);
}

}  // namespace lichuan
