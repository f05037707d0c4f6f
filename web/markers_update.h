#pragma once
// Signed marker tables, taken without a new release: the one rule by which
// the window and the driver accept a table, the table in use at start, and
// an update (fetch, check, keep).
//
// A table is accepted only when its signature verifies with the built-in
// key, it parses as --markers parses, its site is the build's page host, it
// has not expired, and its version is above the built-in table's and above
// every version this user's programs accepted before. The highest version
// accepted is kept in a file of its own, so that deleting the kept table
// opens no way back to an older one.

#include <chrono>
#include <string>
#include <string_view>

#include "web/built_in_markers.h"
#include "web/markers_channel.h"
#include "web/page_fetch.h"

namespace lichuan {

inline constexpr size_t kMaxSignedTableBytes = 64u << 10;
inline constexpr size_t kMaxTableSignatureBytes = 1u << 10;
// The whole update: the table and its signature.
inline constexpr std::chrono::seconds kMaxMarkersUpdateTime{10};

// The files in the state directory.
inline constexpr std::string_view kKeptTableName = "hop_markers.txt";
inline constexpr std::string_view kKeptSignatureName = "hop_markers.txt.sig";
inline constexpr std::string_view kHighestVersionName = "highest_version";
inline constexpr std::string_view kValidatorsName = "hop_markers.validators";

// False when LICHUAN_MARKER_UPDATES=0 is set: no fetch at all.
bool MarkerUpdatesEnabled();

// The table in `table` with its `signature` checked by the rule above, the
// version against `floor` (the built-in version, or the highest accepted
// before when `acceptedBefore`); `now` in seconds since 1970.
struct TableVerdict {
  std::optional<MarkerTable> table;  // when accepted
  std::string refusal;               // why not, in words: "version 6 is not above 7, accepted before"
};
TableVerdict CheckSignedTable(std::string_view table, std::string_view signature,
                              const MarkersChannel& channel, long long now, int floor, bool acceptedBefore);

// The table the programs use: the kept one when it passes the rule again
// (its version against the built-in one only), otherwise the built-in one.
struct MarkersInUse {
  MarkerTable table = BuiltInMarkerTable();
  bool kept = false;
  std::string keptBytes;  // the kept table's bytes, when it is in use
  std::string note;       // why a kept table is not used; empty when none is there or it is used
};
MarkersInUse LoadMarkersInUse(const MarkersChannel& channel, const std::string& stateDirectory,
                              long long now);

struct MarkersUpdate {
  enum class Result { kAccepted, kUnchanged, kFailed, kNoChannel };
  Result result = Result::kFailed;
  std::string message;  // one line: what happened
  MarkersInUse inUse;   // the table in use after the update
};

// Fetches the table (a conditional request when one is kept) and, unless
// it is the one kept, its signature; keeps it when accepted. Bounded by
// kMaxMarkersUpdateTime (`limit` for tests) as a whole.
MarkersUpdate UpdateMarkers(const MarkersChannel& channel, const FetchOptions& transport,
                            const std::string& stateDirectory, const MarkersInUse& current,
                            std::chrono::milliseconds limit = kMaxMarkersUpdateTime);

// "version 1 (built-in), no expiry" / "version 7 (kept), expires 2027-01-13T00:00:00Z".
std::string DescribeMarkers(const MarkersInUse& markers);

}  // namespace lichuan
