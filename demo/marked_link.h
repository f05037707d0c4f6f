#pragma once
// A link between the markers of a hop, as the site's pages hold it: what
// every page of the tests and the demo site is built around.

#include <string_view>

#include "text/text_operations.h"
#include "web/download_link_resolver.h"

namespace lichuan::demo {

// `link` between hop `hop`'s (1 to 3) start and end markers.
inline Text Marked(int hop, std::string_view link) {
  const HopMarkers& markers = kHopMarkers[hop - 1];
  return ConcatText({markers.start, link, markers.end});
}

}  // namespace lichuan::demo
