#pragma once
// --markers FILE: a marker table read from a file for one run of
// lichuan-resolve, checked whole before anything is fetched.

#include <optional>
#include <string>

#include "web/marker_table.h"

namespace lichuan {

// Files larger than this are no marker table.
inline constexpr size_t kMaxMarkerFileBytes = 1024 * 1024;

// The table in the file at `path` (UTF-8); nullopt with `message` set to
// "PATH:LINE: REASON" (or "PATH: REASON" for the file as a whole, UTF-8,
// unescaped) when it cannot be read or used.
std::optional<MarkerTable> ReadMarkerFile(const std::string& path, std::string& message);

}  // namespace lichuan
