// The channel of the program this file is compiled into: its generated
// markers_channel_config.h (cmake/markers_channel.cmake).
#include "markers_channel_config.h"
#include "web/markers_channel.h"

namespace lichuan {

MarkersChannel BuildMarkersChannel() {
  return {LICHUAN_MARKERS_URL, LICHUAN_MARKERS_KEY, LICHUAN_MARKERS_PAGE_HOST};
}

}  // namespace lichuan
