#pragma once
// The driver's side of signed marker tables: --update-markers,
// --verify-markers and the lines --print-markers names the table with.

#include <string>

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

}  // namespace lichuan
