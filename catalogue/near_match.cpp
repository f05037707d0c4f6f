#include "catalogue/near_match.h"

#include <cstdint>

#include "encoding/cp936_utf8.h"
#include "text/text_operations.h"

namespace lichuan {
namespace {

// The 0-based offset of `needle` in `page` at or after `from`, or npos;
// matched as the resolver matches markers.
size_t Find(std::string_view page, std::string_view needle, size_t from) {
  const int at = FindText(page, needle, static_cast<int>(from) + 1, LetterCase::Ignored);
  return at < 1 ? std::string_view::npos : static_cast<size_t>(at - 1);
}

// Left unescaped: whatever shows the reason escapes it for its medium once.
std::string Quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // "literal" + std::string temporaries.
  std::string quoted = "\"";
  quoted.append(Utf8FromCp936(text)).append("\"");
  return quoted;
}

}  // namespace

std::optional<NearMatch> FindNearMatch(std::string_view page, std::string_view marker, size_t from) {
  if (from > page.size() || page.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  // A page holding the first k bytes of the marker holds the first k - 1 too,
  // so the longest start can be found by halving: `found` bytes are there,
  // `missing` bytes are not (the whole marker, to begin with).
  size_t found = 0, missing = marker.size();
  size_t offset = std::string_view::npos;
  while (missing - found > 1) {
    const size_t middle = found + (missing - found) / 2;
    const size_t at = Find(page, marker.substr(0, middle), from);
    if (at == std::string_view::npos) {
      missing = middle;
    } else {
      found = middle;
      offset = at;
    }
  }
  if (found == 0) return std::nullopt;
  NearMatch match;
  match.length = found;
  match.offset = offset;
  match.found = page.substr(offset, found);
  match.following = WholeCharacterPrefix(page.substr(offset + found), kNearMatchFollowingBytes);
  return match;
}

std::string DescribeNearMatch(const std::optional<NearMatch>& match, std::string_view marker) {
  if (!match) return "nearest: none";
  return "nearest: " + Quoted(match->found) + " (" + std::to_string(match->length) + " of " +
         std::to_string(marker.size()) + " bytes) at byte offset " + std::to_string(match->offset) +
         ", followed by " + Quoted(match->following);
}

}  // namespace lichuan
