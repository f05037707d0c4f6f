#include "text/occurrence_search.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lichuan {
namespace {

constexpr unsigned char FoldCase(unsigned char b) {
  return static_cast<unsigned char>(AsciiLower(static_cast<char>(b)));
}
constexpr unsigned char UpperCase(unsigned char b) {
  return static_cast<unsigned char>(AsciiUpper(static_cast<char>(b)));
}

// How common a byte is in an HTML page, lower is rarer; picks the needle
// bytes that the fast path looks for first.
int Commonness(unsigned char b) {
  const unsigned char folded = FoldCase(b);
  if (IsAsciiAlpha(static_cast<char>(folded))) return 4;
  if (IsAsciiDigit(static_cast<char>(b)) ||
      std::string_view(" \"'=<>/.-:").find(static_cast<char>(b)) != std::string_view::npos)
    return 3;
  if (b == '\r' || b == '\n' || b == '\t') return 2;
  return 1;
}

// Sampling for the anchors: 16 slices of 256 bytes, on texts of 64 KiB and more.
constexpr size_t kSamples = 16, kSampleBytes = 256, kSampledLength = 64 * 1024;

}  // namespace

OccurrenceSearch::OccurrenceSearch(std::string_view haystack, std::string_view needle, size_t origin,
                                   LetterCase letterCase, const SearchTuning& tuning)
    : haystack_(haystack),
      needle_(needle),
      origin_(origin),
      ignoreCase_(letterCase == LetterCase::Ignored),
      tuning_(tuning),
      comparedNeedle_(needle) {
  if (ignoreCase_)
    for (char& c : comparedNeedle_) c = static_cast<char>(FoldCase(static_cast<unsigned char>(c)));
  ChooseAnchors();
}

// The anchors are the needle's two rarest bytes, the second as far from the
// first as ties allow. On a large text "rarest" is measured on samples of the
// text itself, since pages differ; ignoring case, a letter counts in both cases.
void OccurrenceSearch::ChooseAnchors() {
  std::array<size_t, 256> seen{};
  const size_t length = haystack_.size() - std::min(origin_, haystack_.size());
  if (length >= kSampledLength) {
    const size_t stride = length / kSamples;
    for (size_t sample = 0; sample < kSamples; ++sample) {
      const size_t start = origin_ + sample * stride;
      for (size_t i = start; i < start + kSampleBytes; ++i) ++seen[At(haystack_, i)];
    }
  }
  const auto rarity = [&](size_t i) {
    const auto b = static_cast<unsigned char>(comparedNeedle_[i]);
    return std::pair(seen[b], Commonness(b));
  };
  size_t first = 0;
  for (size_t i = 1; i < needle_.size(); ++i)
    if (rarity(i) < rarity(first)) first = i;
  size_t second = first;
  const auto distance = [&](size_t j) { return j > first ? j - first : first - j; };
  for (size_t i = 0; i < needle_.size(); ++i) {
    if (i == first) continue;
    if (second == first || rarity(i) < rarity(second) ||
        (rarity(i) == rarity(second) && distance(i) > distance(second)))
      second = i;
  }
  // Each anchor is looked for in both letter cases, or as it is.
  const auto anchor = [&](size_t offset) {
    const auto b = static_cast<unsigned char>(comparedNeedle_[offset]);
    return Anchor{offset, b, ignoreCase_ ? UpperCase(b) : b};
  };
  first_ = anchor(first);
  second_ = anchor(second);
}

size_t OccurrenceSearch::Next(size_t from) {
  if (!linear_ && (++calls_ > tuning_.maxFastCalls || OverBudget(from))) SwitchToLinear(from);
  return linear_ ? NextLinear() : NextByAnchors(from);
}

bool OccurrenceSearch::OverBudget(size_t position) const {
  return work_ > 2 * (position - origin_) + tuning_.slackPerNeedleByte * needle_.size() + tuning_.slackBytes;
}

#if defined(__SSE2__)
// Sixteen bytes with A-Z folded to a-z: 'A'..'Z' are the only bytes that land
// below -102 once shifted so that 'A' becomes -128.
__m128i FoldCase16(__m128i bytes) {
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>('A' + 128)));
  const __m128i upper = _mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 26));
  return _mm_add_epi8(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// From `candidate` on, sixteen candidates at a time, the first block where
// some candidate has both anchors; returns its start with `mask` telling
// which candidates. With no such block, mask is 0 and the returned start is
// where the byte-wise tail begins. Kept free of calls so that the constants
// stay in registers.
inline size_t NextAnchorBlock(const char* base, size_t candidate, size_t lastCandidate, Anchor first,
                              Anchor second, unsigned& mask) {
  const __m128i l1 = _mm_set1_epi8(static_cast<char>(first.lower));
  const __m128i u1 = _mm_set1_epi8(static_cast<char>(first.upper));
  const __m128i l2 = _mm_set1_epi8(static_cast<char>(second.lower));
  const __m128i u2 = _mm_set1_epi8(static_cast<char>(second.upper));
  for (; candidate <= lastCandidate && lastCandidate - candidate >= 15; candidate += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + candidate + first.offset));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + candidate + second.offset));
    const __m128i hits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, l1), _mm_cmpeq_epi8(a, u1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(b, l2), _mm_cmpeq_epi8(b, u2)));
    mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return candidate;
  }
  mask = 0;
  return candidate;
}
#endif

// Compares the whole needle at `candidate`, sixteen bytes at a time where it
// can, and counts the bytes compared towards the fast path's budget.
bool OccurrenceSearch::Verify(size_t candidate) {
  const size_t m = needle_.size();
  size_t i = 0;
#if defined(__SSE2__)
  const char* at = haystack_.data() + candidate;
  for (; i + 16 <= m; i += 16) {
    __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    if (ignoreCase_) text = FoldCase16(text);
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i*>(comparedNeedle_.data() + i));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, pattern)));
    if (equal != 0xFFFF) {
      i += static_cast<size_t>(__builtin_ctz(~equal));
      work_ += i + 1;
      return false;
    }
  }
#endif
  while (i < m && At(haystack_, candidate + i) == static_cast<unsigned char>(comparedNeedle_[i])) ++i;
  work_ += i + 1;
  return i == m;
}

// Looks for the two anchor bytes at their distance, sixteen candidates at a
// time where SSE2 is there, and checks the whole needle only where both match.
size_t OccurrenceSearch::NextByAnchors(size_t from) {
  const size_t m = needle_.size();
  if (m > haystack_.size() || from > haystack_.size() - m) return kNotFound;
  const size_t lastCandidate = haystack_.size() - m;
  const char* base = haystack_.data();

  size_t candidate = from;
#if defined(__SSE2__)
  for (unsigned mask = 0;; candidate += 16) {
    candidate = NextAnchorBlock(base, candidate, lastCandidate, first_, second_, mask);
    if (mask == 0) break;
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = candidate + static_cast<size_t>(__builtin_ctz(mask));
      if (Verify(at)) return at;
      if (OverBudget(at)) {
        SwitchToLinear(at + 1);
        return NextLinear();
      }
    }
  }
#endif
  for (; candidate <= lastCandidate; ++candidate) {
    if (!first_.At(base + candidate) || !second_.At(base + candidate)) continue;
    if (Verify(candidate)) return candidate;
    if (OverBudget(candidate)) {
      SwitchToLinear(candidate + 1);
      return NextLinear();
    }
  }
  return kNotFound;
}

unsigned char OccurrenceSearch::At(std::string_view s, size_t i) const {
  const auto b = static_cast<unsigned char>(s[i]);
  return ignoreCase_ ? FoldCase(b) : b;
}

void OccurrenceSearch::SwitchToLinear(size_t from) {
  linear_ = true;
  scan_ = from;
  matched_ = 0;
  // failure_[i]: length of the longest proper border of needle[0..i].
  failure_.assign(needle_.size(), 0);
  for (size_t i = 1, k = 0; i < needle_.size(); ++i) {
    while (k > 0 && At(needle_, i) != At(needle_, k)) k = failure_[k - 1];
    if (At(needle_, i) == At(needle_, k)) ++k;
    failure_[i] = k;
  }
}

size_t OccurrenceSearch::NextLinear() {
  const size_t m = needle_.size();
  while (scan_ < haystack_.size()) {
    const unsigned char b = At(haystack_, scan_++);
    ++linearWork_;
    while (matched_ > 0 && b != At(needle_, matched_)) {
      matched_ = failure_[matched_ - 1];
      ++linearWork_;
    }
    if (b == At(needle_, matched_)) ++matched_;
    if (matched_ == m) {
      matched_ = failure_[m - 1];
      return scan_ - m;
    }
  }
  return kNotFound;
}

}  // namespace lichuan
