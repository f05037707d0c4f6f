#pragma once
// The marker table as a person writes it (web/hop_markers.txt): one line per
// hop, HOP<TAB>START<TAB>END, "#" starting a comment line, UTF-8, with \t,
// \r, \n and \\ as escapes and {IMAGE_HOST} standing for the build's image
// host. A table published for the programs to take without a release also
// says which it is: version<TAB>N, expires<TAB>TIME (RFC 3339, UTC) and
// site<TAB>HOST (the page host it was made for). Its reader and its writer:
// the build reads the repository's file with them into the table compiled in
// (lichuan-hop-markers, web/built_in_markers.h); the program reads a table
// tried before it goes into a release, or taken from the markers channel,
// and writes one it proposes from pages or prints. Nothing here depends on
// the table compiled in.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"
#include "web/hop_marker_table.h"

namespace lichuan {

inline constexpr std::string_view kImageHostPlaceholder = "{IMAGE_HOST}";

// Longer markers are refused: a table is typed or proposed by a person's
// tools, and no template needs more.
inline constexpr size_t kMaxMarkerBytes = 4096;

// What a table says of itself, each when it has the line.
struct MarkerTableFields {
  std::optional<int> version;          // 1 to 2,147,483,647
  std::optional<std::string> expires;  // as written: 2027-01-13T00:00:00Z
  std::optional<long long> expiresAt;  // the same, in seconds since 1970 (UTC)
  std::optional<std::string> site;
};

// A table read at run time; the markers in CP936.
class MarkerTable {
 public:
  MarkerTable() = default;
  explicit MarkerTable(const HopMarkerTable& table);

  // What the resolver takes; valid while this table lives unchanged.
  HopMarkerTable View() const;
  Text& Start(int hop) { return markers_[static_cast<size_t>(hop - 1)][0]; }
  Text& End(int hop) { return markers_[static_cast<size_t>(hop - 1)][1]; }

  MarkerTableFields fields;

 private:
  std::array<std::array<Text, 2>, 3> markers_;
};

struct MarkerTableProblem {
  int line = 0;  // 1-based; 0 when it concerns the file as a whole
  std::string reason;
};

// The table in `file` (its bytes), with {IMAGE_HOST} filled from
// `imageHost`; nullopt with `problem` set when a line does not parse, a
// hop is missing or given twice, or a marker is empty, too long, not UTF-8
// or holds a character CP936 cannot hold. Blank lines are skipped, one
// carriage return before a line feed is dropped, and a UTF-8 byte-order
// mark at the start is skipped.
// The version, expires and site lines are each taken once, when given.
std::optional<MarkerTable> ParseMarkerTable(std::string_view file, MarkerTableProblem& problem,
                                            std::string_view imageHost = SiteImageHost);

// The table in the same format, one line per hop in hop order, each ending
// in a line feed. With `placeholder`, the image host written back as
// {IMAGE_HOST}, so that the line can go into the repository's file.
std::string FormatMarkerTable(const HopMarkerTable& table, bool placeholder = false);
// The same, after the version, expires and site lines the table has.
std::string FormatMarkerTable(const MarkerTable& table, bool placeholder = false);

// One marker (CP936) as the format writes it.
std::string EscapeMarker(std::string_view marker, bool placeholder = false);

}  // namespace lichuan
