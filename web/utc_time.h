#pragma once
// Points in time as text, in the two forms the program meets: RFC 3339 in
// UTC ("2026-12-13T06:45:31Z"), which the journal and the marker tables
// write, and the HTTP date of a Retry-After ("Sun, 06 Nov 1994 08:49:37
// GMT"). Times are seconds since 1970 (UTC).

#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// "YYYY-MM-DDTHH:MM:SSZ" for `seconds`.
std::string FormatUtcTime(long long seconds);

// The time "YYYY-MM-DDTHH:MM:SSZ" names, exactly that form (no fraction, no
// offset, capital T and Z); none when it is not one, or names no real day
// or time of day.
std::optional<long long> ParseUtcTime(std::string_view text);

// The time an HTTP date in the IMF-fixdate form names; none when it is not
// one. A day past its month's end counts on into the next month.
std::optional<long long> ParseHttpDate(const std::string& text);

}  // namespace lichuan
