#pragma once
// A hop's markers and the three hops' table, as the resolver takes them, and
// the image host the first hop's end marker names. Apart from the table
// compiled in (download_link_resolver.h), so that the program that compiles
// it in reads web/hop_markers.txt with the same code as the program.

#include <array>
#include <string_view>

#include "site_image_host.h"

namespace lichuan {

inline constexpr std::string_view SiteImageHost = LICHUAN_IMAGE_HOST;

struct HopMarkers {
  std::string_view start;
  std::string_view end;
};

using HopMarkerTable = std::array<HopMarkers, 3>;

}  // namespace lichuan
