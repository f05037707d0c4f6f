/*
 * Carries out the driver's marker commands and picks the marker table that walks use. Every
 * message goes to stderr through Say, and each command maps its outcome to exit status 0, 1 or 2.
 * MarkersForWalks loads the kept or built-in table for the current time. UpdateMarkersCommand and
 * MarkersOfTheWalks both go through it, so its note is printed from either path.
 * VerifyMarkersCommand reads a table and its ".sig" companion under separate size caps and hands
 * both to CheckSignedTable. PrintMarkers and SuggestMarkersFrom write their result to stdout and
 * turn a failed flush into exit 1.
 */
#include "driver/markers_commands.h"

#include <cstdio>
#include <ctime>

#include "catalogue/control_escape.h"
#include "catalogue/marker_file.h"
#include "catalogue/marker_suggestion.h"
#include "catalogue/whole_file.h"
#include "driver/console/terminal.h"
#include "web/markers_state.h"

namespace lichuan {
namespace {

// Each message is passed through EscapeControls before printing, so text that quotes a file, a
// table or a server's answer is written with its control characters escaped.
void Say(const std::string& line) {
  std::fprintf(stderr, "lichuan-resolve: %s\n", EscapeControls(line).c_str());
}

// Each marker that differs between the tables, old above new.
std::string ChangedMarkers(const MarkerTable& before, const MarkerTable& after) {
  std::string out;
  const HopMarkerTable old = before.View(), now = after.View();
  // Compares the three hops by index 0 to 2 and prints them as 1 to 3. Only a marker that differs
  // gets its lines: a changed end marker at index 1 yields "hop 2 end marker:" followed by its old
  // and new lines.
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
  // A build without a channel stops here with exit 2, before the state directory is read or
  // anything is fetched.
  if (!channel.Open()) {
    Say("--update-markers: this build has no markers channel: it was built without LICHUAN_MARKERS_URL and "
        "LICHUAN_MARKERS_KEY");
    return 2;
  }
  const std::string directory = MarkersStateDirectory();
  // The table in use is captured before the update so that the before/after descriptions and the
  // list of changed markers can compare the two.
  const MarkersInUse before = MarkersForWalks(channel);
  const MarkersUpdate update = UpdateMarkers(channel, transport, directory, before);
  Say(update.message);
  Say("markers before: " + DescribeMarkers(before));
  Say("markers after: " + DescribeMarkers(update.inUse));
  std::fputs(ChangedMarkers(before.table, update.inUse.table).c_str(), stderr);
  // Accepted and unchanged both count as success. A result outside these four cases falls through
  // to exit 1.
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
  // Each file is read whole under its own byte limit. A refusal of either file gives exit 1 with a
  // message naming that file, and no signature check is made.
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
  // Version, expires and site are dereferenced without a check, so CheckSignedTable must fill all
  // three whenever it returns a table.
  Say(file + ": accepted: version " + std::to_string(*fields.version) + ", expires " + *fields.expires +
      ", site " + *fields.site);
  return 0;
}

std::string MarkersHeading(const std::string& origin, const MarkerTable& table) {
  const MarkerTableFields& fields = table.fields;
  // A table with no version shows "none", and one with no expiry shows "never".
  return "# table in use: " + origin +
         "\n# version: " + (fields.version ? std::to_string(*fields.version) : std::string("none")) +
         "\n# expires: " + fields.expires.value_or("never") + "\n";
}

int PrintMarkers(const MarkerTable& markers, const std::string& origin) {
  std::fputs((MarkersHeading(origin, markers) + FormatMarkerTable(markers)).c_str(), stdout);
  // The flush result is what catches a failed write to stdout, such as a closed pipe or a full
  // disk. In that case the exit is 1, with the system's error text.
  if (std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

int SuggestMarkersFrom(const ResolveOptions& options, const MarkerTable& current, const std::string& site) {
  // The side-by-side view fits the terminal it is shown in; in a log, 80 columns.
  const int columns = StandardErrorIsTerminal() ? StandardErrorColumns().value_or(80) : 80;
  const MarkerSuggestion suggestion = SuggestMarkers(options.suggestFrom[0], options.suggestFrom[1], current,
                                                     site, std::time(nullptr), columns);
  // Status 2 prints only the report, after the option's name, and writes nothing to stdout. Other
  // statuses put the report on stderr and the table on stdout. The suggestion's status is returned
  // unless the flush fails.
  if (suggestion.status == 2) {
    std::fprintf(stderr, "lichuan-resolve: --suggest-markers: %s", suggestion.report.c_str());
    return 2;
  }
  std::fputs(suggestion.report.c_str(), stderr);
  std::fputs(suggestion.table.c_str(), stdout);
  if (std::fflush(stdout) == 0) return suggestion.status;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

std::optional<MarkerTable> MarkersOfTheWalks(const ResolveOptions& options, const MarkersChannel& channel,
                                             std::string& origin) {
  // Without --markers, origin names either the kept file's path in the state directory or
  // "built-in". This is the text the --print-markers heading shows.
  if (!options.markersFile) {
    const MarkersInUse inUse = MarkersForWalks(channel);
    origin = inUse.kept ? "kept, " + MarkersStateDirectory() + "/" + std::string(kKeptTableName) : "built-in";
    return inUse.table;
  }
  // With --markers the table is read and checked whole. A problem is printed, and the nullopt
  // returned makes main exit 2 before anything is fetched.
  origin = "given with --markers, unsigned";
  std::string problem;
  std::optional<MarkerTable> read = ReadMarkerFile(*options.markersFile, problem);
  if (!read) std::fprintf(stderr, "lichuan-resolve: --markers: %s\n", EscapeControls(problem).c_str());
  return read;
}

}  // namespace lichuan
