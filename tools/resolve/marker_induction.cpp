/*
 * Proposes new start and end markers from example pages where the old link's position is known.
 * The bytes right before and right after the link that are equal on every page are measured first.
 * Those lengths are then shortened on each page so the markers hold only whole characters that
 * convert to UTF-8 and back. The first example's bytes become the markers, and each page the
 * proposal fails on is reported with a reason.
 */
#include "tools/resolve/marker_induction.h"

#include <algorithm>

#include "encoding/cp936_utf8.h"
#include "text/concat.h"
#include "tools/resolve/console/control_escape.h"

namespace lichuan {
namespace {

// Whether each of the bytes of `page` from `from` to `to` begins a character,
// as FindText steps through a page: a byte of 0x80 or above with the byte
// after it, any other byte alone. Walks from the page's start: linear.
std::vector<bool> CharacterStarts(std::string_view page, size_t from, size_t to) {
  // One flag per byte from `from` to `to` inclusive; `to` may equal the page's size, so a marker
  // ending at the page's end still ends on a boundary.
  std::vector<bool> starts(to - from + 1, false);
  size_t i = 0;
  while (i < from) i += static_cast<unsigned char>(page[i]) >= 0x80 ? 2 : 1;
  for (; i <= to; i += i < page.size() && static_cast<unsigned char>(page[i]) >= 0x80 ? 2 : 1)
    starts[i - from] = true;
  return starts;
}

// Whether `character` shows in the table's format as itself: it converts to
// UTF-8 and back unchanged.
bool RoundTrips(std::string_view character) {
  const std::optional<Text> back = ExactCp936FromUtf8(Utf8FromCp936(character));
  return back && *back == character;
}

// Compares outward from each link one byte at a time and stops at the first byte that differs on
// any page, at any page's start, or at kMaxProposedMarkerBytes.
size_t CommonBefore(const std::vector<MarkerExample>& examples) {
  size_t length = 0;
  const MarkerExample& first = examples.front();
  for (; length < kMaxProposedMarkerBytes && length < first.at; ++length) {
    const char c = first.page[first.at - length - 1];
    for (const MarkerExample& e : examples)
      if (length >= e.at || e.page[e.at - length - 1] != c) return length;
  }
  return length;
}

// Mirrors CommonBefore after each link, stopping also where any page ends.
size_t CommonAfter(const std::vector<MarkerExample>& examples) {
  size_t length = 0;
  const MarkerExample& first = examples.front();
  const size_t firstEnd = first.at + first.link.size();
  for (; length < kMaxProposedMarkerBytes && firstEnd + length < first.page.size(); ++length) {
    const char c = first.page[firstEnd + length];
    for (const MarkerExample& e : examples) {
      const size_t at = e.at + e.link.size() + length;
      if (at >= e.page.size() || e.page[at] != c) return length;
    }
  }
  return length;
}

std::string Shown(std::string_view text) {
  return Concat({"\"", EscapeControls(ShownCp936(text), 400), "\""});
}

}  // namespace

// FindLink's `from` is 1-based, hence the minus one against the 0-based `at`; the cut must start
// at the link and have exactly its length.
bool CutsExample(const HopMarkers& markers, const MarkerExample& example) {
  const LinkSpan span = FindLink(example.page, markers);
  return span.result == CutResult::LinkFound && static_cast<size_t>(span.from - 1) == example.at &&
         static_cast<size_t>(span.length) == example.link.size();
}

InducedMarkers InduceMarkers(const std::vector<MarkerExample>& examples) {
  InducedMarkers induced;
  if (examples.empty()) return induced;
  size_t before = CommonBefore(examples);
  size_t after = CommonAfter(examples);
  // Whole characters on every page, that the format can write.
  for (const MarkerExample& e : examples) {
    const std::vector<bool> starts = CharacterStarts(e.page, e.at - before, e.at + e.link.size() + after);
    const auto isStart = [&](size_t at) { return starts[at - (e.at - before)]; };
    size_t keep = 0;  // bytes before the link that stay
    // A length counts only where a character begins, and the first multibyte character that fails
    // the round trip ends the search. E.g. bytes 'a', 0xB0, 0xA1 before the link: length 1 splits
    // the pair and is skipped, length 2 checks the pair, length 3 adds 'a'.
    for (size_t length = 1; length <= before; ++length) {
      if (!isStart(e.at - length)) continue;
      size_t next = e.at - length + 1;
      while (next < e.at && !isStart(next)) ++next;
      if (static_cast<unsigned char>(e.page[e.at - length]) >= 0x80 &&
          !RoundTrips(e.page.substr(e.at - length, next - (e.at - length))))
        break;
      keep = length;
    }
    // `before` and `after` only shrink, so after the loop they fit every example.
    before = keep;
    const size_t linkEnd = e.at + e.link.size();
    keep = 0;
    // Mirrors the loop above: `first` walks back to where the last character inside the length
    // begins.
    for (size_t length = 1; length <= after; ++length) {
      if (!isStart(linkEnd + length)) continue;
      size_t first = linkEnd + length - 1;
      while (first > linkEnd && !isStart(first)) --first;
      if (static_cast<unsigned char>(e.page[first]) >= 0x80 &&
          !RoundTrips(e.page.substr(first, linkEnd + length - first)))
        break;
      keep = length;
    }
    after = keep;
  }
  const MarkerExample& first = examples.front();
  // CommonBefore and CommonAfter ensure the other pages hold the same bytes at these places.
  induced.start = Text(first.page.substr(first.at - before, before));
  induced.end = Text(first.page.substr(first.at + first.link.size(), after));
  for (const MarkerExample& e : examples) {
    std::string why;
    if (induced.start.empty()) {
      why = "no text right before the link is the same on every page";
    } else if (induced.end.empty()) {
      why = "no text right after the link is the same on every page";
    } else {
      // The start marker must be found first right before the link, ignoring case; an earlier
      // match elsewhere on the page fails the example.
      const int start = FindText(e.page, induced.start, 0, LetterCase::Ignored);
      const LinkSpan span = FindLink(e.page, {induced.start, induced.end});
      if (start < 1 || static_cast<size_t>(start - 1) + before != e.at)
        why = "the start marker is found first at byte " + std::to_string(start - 1) + ", not at byte " +
              std::to_string(e.at - before) + " right before the link";
      else if (!CutsExample({induced.start, induced.end}, e))
        why = "cuts " +
              Shown(span.result == CutResult::LinkFound
                        ? e.page.substr(static_cast<size_t>(span.from - 1), static_cast<size_t>(span.length))
                        : std::string_view()) +
              " instead of " + Shown(e.link);
    }
    if (!why.empty()) induced.misses.emplace_back(e.name, why);
  }
  return induced;
}

}  // namespace lichuan
