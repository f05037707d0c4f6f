#include "driver/markers_commands.h"

#include <cstdio>
#include <ctime>

#include "catalogue/control_escape.h"
#include "catalogue/whole_file.h"
#include "web/markers_state.h"

namespace lichuan {
namespace {

void Say(const std::string& line) {
  std::fprintf(stderr, "lichuan-resolve: %s\n", EscapeControls(line).c_str());
}

// Each marker that differs between the tables, old above new.
std::string ChangedMarkers(const MarkerTable& before, const MarkerTable& after) {
  std::string out;
  const HopMarkerTable old = before.View(), now = after.View();
  for (size_t hop = 0; hop < 3; ++hop) {
    const auto line = [&](const char* which, std::string_view a, std::string_view b) {
      if (a == b) return;
      out += "hop " + std::to_string(hop + 1) + " " + which + " marker:\n";
      out += "  old " + EscapeMarker(a) + "\n  new " + EscapeMarker(b) + "\n";
    };
    line("start", old[hop].start, now[hop].start);
    line("end", old[hop].end, now[hop].end);
  }
  return out;
}

}  // namespace

MarkersInUse MarkersForWalks(const MarkersChannel& channel) {
  MarkersInUse inUse = LoadMarkersInUse(channel, MarkersStateDirectory(), std::time(nullptr));
  if (!inUse.note.empty()) Say("markers: " + inUse.note);
  return inUse;
}

int UpdateMarkersCommand(const MarkersChannel& channel, const FetchOptions& transport) {
  if (!channel.Open()) {
    Say("--update-markers: this build has no markers channel: it was built without LICHUAN_MARKERS_URL and "
        "LICHUAN_MARKERS_KEY");
    return 2;
  }
  const std::string directory = MarkersStateDirectory();
  const MarkersInUse before = MarkersForWalks(channel);
  const MarkersUpdate update = UpdateMarkers(channel, transport, directory, before);
  Say(update.message);
  Say("markers before: " + DescribeMarkers(before));
  Say("markers after: " + DescribeMarkers(update.inUse));
  std::fputs(ChangedMarkers(before.table, update.inUse.table).c_str(), stderr);
  switch (update.result) {
    case MarkersUpdate::Result::kAccepted:
    case MarkersUpdate::Result::kUnchanged: return 0;
    case MarkersUpdate::Result::kNoChannel: return 2;
    case MarkersUpdate::Result::kFailed: return 1;
  }
  return 1;
}

int VerifyMarkersCommand(const MarkersChannel& channel, const std::string& file) {
  if (!channel.Open()) {
    Say("--verify-markers: this build has no markers channel and so no key to verify with");
    return 2;
  }
  std::string problem;
  const std::optional<std::string> table = ReadWholeFile(file, kMaxSignedTableBytes, problem);
  if (!table) {
    Say(file + ": refused: " + problem);
    return 1;
  }
  const std::optional<std::string> signature = ReadWholeFile(file + ".sig", kMaxTableSignatureBytes, problem);
  if (!signature) {
    Say(file + ".sig: refused: " + problem);
    return 1;
  }
  const TableVerdict verdict =
      CheckSignedTable(*table, *signature, channel, std::time(nullptr), kBuiltInMarkersVersion, false);
  if (!verdict.table) {
    Say(file + ": refused: " + verdict.refusal);
    return 1;
  }
  const MarkerTableFields& fields = verdict.table->fields;
  Say(file + ": accepted: version " + std::to_string(*fields.version) + ", expires " + *fields.expires +
      ", site " + *fields.site);
  return 0;
}

std::string MarkersHeading(const std::string& origin, const MarkerTable& table) {
  const MarkerTableFields& fields = table.fields;
  return "# table in use: " + origin +
         "\n# version: " + (fields.version ? std::to_string(*fields.version) : std::string("none")) +
         "\n# expires: " + fields.expires.value_or("never") + "\n";
}

}  // namespace lichuan
