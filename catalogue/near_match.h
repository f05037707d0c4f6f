#pragma once
// How near a page came to a marker it lacks: the longest start of the marker
// the page holds (ignoring case, as markers are matched), where, and what the
// page has after it there. When a template changes by a few bytes, the new
// marker can be read off that.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// How many bytes of the page follow the near match in its description.
inline constexpr size_t kNearMatchFollowingBytes = 80;

struct NearMatch {
  size_t length = 0;           // bytes of the marker found, fewer than the whole marker
  size_t offset = 0;           // where in the page they start, from 0
  std::string_view found;      // those bytes of the page
  std::string_view following;  // up to kNearMatchFollowingBytes after them, whole characters
};

// The longest start of `marker`, which `page` lacks, found in `page` (both in
// CP936) at or after byte `from`; nullopt when not even its first byte is
// there.
std::optional<NearMatch> FindNearMatch(std::string_view page, std::string_view marker, size_t from = 0);

// `nearest: "…" (K of N bytes) at byte offset O, followed by "…"` in UTF-8,
// or `nearest: none`. The page's bytes are quoted as they are: the record,
// the trace and the index escape control characters as they do for all text.
std::string DescribeNearMatch(const std::optional<NearMatch>& match, std::string_view marker);

}  // namespace lichuan
