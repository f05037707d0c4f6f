#pragma once
// The driver's marker commands: which table the walks use, --print-markers,
// --suggest-markers, and the signed tables' --update-markers and
// --verify-markers.

#include <optional>
#include <string>

#include "driver/options.h"
#include "web/markers_update.h"

namespace lichuan {

// --update-markers: exit 0 accepted or unchanged, 1 failed or refused, 2 no channel.
int UpdateMarkersCommand(const MarkersChannel& channel, const FetchOptions& transport);

// --verify-markers FILE: exit 0 or 1 with the reason, 2 no channel.
int VerifyMarkersCommand(const MarkersChannel& channel, const std::string& file);

// The table the walks use (the kept one when it passes, else the built-in
// one); a kept table not used is said on stderr.
MarkersInUse MarkersForWalks(const MarkersChannel& channel);

// "# table in use: ...", "# version: N", "# expires: T" lines.
std::string MarkersHeading(const std::string& origin, const MarkerTable& table);

// The table the walks use: --markers FILE, read and checked whole (nullopt,
// said, when it cannot be used), or the kept or built-in one. `origin` says
// which, for --print-markers.
std::optional<MarkerTable> MarkersOfTheWalks(const ResolveOptions& options, const MarkersChannel& channel,
                                             std::string& origin);

// --print-markers: the table with its heading on stdout; 0, or 1 when it
// could not be written.
int PrintMarkers(const MarkerTable& markers, const std::string& origin);

// --suggest-markers GOOD NEW: the report on stderr, the proposal on stdout;
// the exit status.
int SuggestMarkersFrom(const ResolveOptions& options, const MarkerTable& current, const std::string& site);

}  // namespace lichuan
