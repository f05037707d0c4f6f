// Windows side of the markers update test under Wine: one UpdateMarkers
// through the request component, CNG and the state directory's Windows
// form; prints its message and the table in use after it, exit 1 when it
// failed or was refused.
// usage: markers-update-probe URL KEY.pem SITE STATE_DIR
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "web/fetch_session.h"
#include "web/markers_update.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::ifstream key(argv[2], std::ios::binary);
  std::stringstream pem;
  pem << key.rdbuf();
  const lichuan::FetchSession session;
  const lichuan::MarkersChannel channel{argv[1], pem.str(), argv[3]};
  const lichuan::MarkersInUse before = lichuan::LoadMarkersInUse(channel, argv[4], std::time(nullptr));
  const lichuan::MarkersUpdate update = lichuan::UpdateMarkers(channel, {}, argv[4], before);
  std::printf("%s\n%s\n", update.message.c_str(), lichuan::DescribeMarkers(update.inUse).c_str());
  return update.result == lichuan::MarkersUpdate::Result::kFailed ? 1 : 0;
}
