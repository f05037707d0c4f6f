#include "web/built_in_markers.h"

#include "web/utc_time.h"

namespace lichuan {

MarkerTable BuiltInMarkerTable() {
  MarkerTable table(kHopMarkers);
  table.fields.version = kBuiltInMarkersVersion;
  // Said as the file says them; the built-in table is used whatever they say.
  if (const std::string_view expires = LICHUAN_HOP_MARKERS_EXPIRES; !expires.empty()) {
    table.fields.expires = std::string(expires);
    table.fields.expiresAt = ParseUtcTime(expires);
  }
  if (const std::string_view site = LICHUAN_HOP_MARKERS_SITE; !site.empty())
    table.fields.site = std::string(site);
  return table;
}

}  // namespace lichuan
