#pragma once
// New markers read off pages: where the link a hop led to before a template
// change is known, the text around it on the changed pages tells what the
// markers must become.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "web/download_link_resolver.h"

namespace lichuan {

// Proposed markers are never longer: enough to be specific, and the markers
// a person wrote are under 100 bytes.
inline constexpr size_t kMaxProposedMarkerBytes = 256;

// One page of a hop after the change, and the link the same address's page
// held before it (CP936), found on this page at `at` (0-based).
struct MarkerExample {
  std::string name;  // the page's file, for the report
  std::string_view page;
  std::string_view link;
  size_t at = 0;
};

// Whether `markers` cut exactly the example's link out of its page, as the
// resolver cuts.
bool CutsExample(const HopMarkers& markers, const MarkerExample& example);

struct InducedMarkers {
  Text start;  // empty when no text before the link is the same on every page
  Text end;    // empty when no text after it is
  // The examples the proposal does not cut correctly, each with why.
  std::vector<std::pair<std::string, std::string>> misses;
};

// The longest start marker (up to kMaxProposedMarkerBytes) that ends right
// before the link on every example and is found first right there, ignoring
// letters' case; and the longest end marker after the link up to which the
// resolver cuts exactly the link. Both stop before bytes that differ between
// the pages, never cut a character in two and hold only characters that
// convert to UTF-8 and back. Linear in the pages' size.
InducedMarkers InduceMarkers(const std::vector<MarkerExample>& examples);

}  // namespace lichuan
