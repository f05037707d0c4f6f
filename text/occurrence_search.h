#pragma once
// Finds where a needle occurs in a text, at any byte offset, in increasing
// order; FindText then keeps the first occurrence that starts a character.
// Fast on real pages, and never worse than linear: a fast path (two rare bytes
// of the needle looked for at once) runs while its checks pay, and
// Knuth-Morris-Pratt takes over on text built to defeat it.

#include <string>
#include <string_view>
#include <vector>

#include "text/text_operations.h"

namespace lichuan {

// A byte of the needle at its offset, in both letter cases when ignoring
// case (lower and upper are the same byte otherwise).
struct Anchor {
  size_t offset;
  unsigned char lower, upper;

  // Whether the candidate starting at `text` has this byte in place.
  bool At(const char* text) const {
    const auto b = static_cast<unsigned char>(text[offset]);
    return b == lower || b == upper;
  }
};

// When the fast path gives way to the linear scan. The defaults suit real
// pages; tests pass small values to drive every switch on small texts.
struct SearchTuning {
  // The fast path may compare twice the text it has passed plus this slack.
  size_t slackBytes = 4096;
  size_t slackPerNeedleByte = 64;
  // Every call after the first means the previous occurrence began inside a
  // double-byte character. That is rare on real pages; when it keeps
  // happening, the fast path would rescan the same text again and again.
  int maxFastCalls = 8;
};

class OccurrenceSearch {
 public:
  static constexpr size_t kNotFound = std::string_view::npos;

  OccurrenceSearch(std::string_view haystack, std::string_view needle, size_t origin, LetterCase letterCase,
                   const SearchTuning& tuning = {});

  // The first occurrence at or after `from`: origin first, then one past the
  // previous occurrence.
  size_t Next(size_t from);

  // Bytes compared so far, checks of the fast path and steps of the linear
  // scan together: the measure by which the search stays linear.
  size_t BytesCompared() const { return work_ + linearWork_; }

 private:
  void ChooseAnchors();
  size_t NextByAnchors(size_t from);
  bool Verify(size_t candidate);
  bool OverBudget(size_t position) const;
  unsigned char At(std::string_view s, size_t i) const;
  void SwitchToLinear(size_t from);
  size_t NextLinear();

  std::string_view haystack_, needle_;
  size_t origin_;
  bool ignoreCase_;
  SearchTuning tuning_;
  std::string comparedNeedle_;  // the needle as compared: folded when ignoring case
  // Two bytes of the needle that the fast path looks for first.
  Anchor first_{}, second_{};
  int calls_ = 0;
  size_t work_ = 0;  // bytes compared by the fast path's checks
  bool linear_ = false;
  std::vector<size_t> failure_;  // Knuth-Morris-Pratt border table
  size_t scan_ = 0, matched_ = 0;
  size_t linearWork_ = 0;  // bytes read and border steps taken by the linear scan
};

}  // namespace lichuan
