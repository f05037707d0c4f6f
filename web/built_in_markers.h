#pragma once
// The marker table compiled in: web/hop_markers.txt as the build read it
// (generated/hop_markers.h, by lichuan-hop-markers), with its version,
// expires and site lines.

#include "web/download_link_resolver.h"
#include "web/marker_table.h"

namespace lichuan {

// web/hop_markers.txt's version, compiled in with its markers.
inline constexpr int kBuiltInMarkersVersion = LICHUAN_HOP_MARKERS_VERSION;

// The table compiled in, with its version.
MarkerTable BuiltInMarkerTable();

}  // namespace lichuan
