/*
 * Tests FormatUtcTime and ParseUtcTime as a round trip on RFC 3339 text ending in Z. It also
 * checks that ParseUtcTime rejects impossible dates and any other spelling, and that ParseHttpDate
 * reads only the "Sun, 06 Nov 1994 08:49:37 GMT" form. Expected seconds are either written out or
 * computed by timegm.
 */
#include "web/utc_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace lichuan {
namespace {

// The C library's own reading of a UTC date, the reference the rows below
// are checked against beside their written values.
long long Timegm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // Value-initialised, so fields not set below, such as tm_isdst, start at zero.
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<long long>(timegm(&parts));
}

TEST(UtcTime, WritesRfc3339AndReadsItBack) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1797116731, "2026-12-12T23:05:31Z"},
      {Timegm(2027, 1, 13), "2027-01-13T00:00:00Z"},
      {Timegm(2100, 3, 1, 12, 30, 5), "2100-03-01T12:30:05Z"},
  };
  // Each row is checked both ways; the -1 row shows that a time before 1970 is written as
  // 1969-12-31.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUtcTime(c.seconds), c.text);
    EXPECT_EQ(ParseUtcTime(c.text), c.seconds) << c.text;
  }
}

TEST(UtcTime, ReadsOnlyRealTimesWrittenExactlySo) {
  const struct {
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2027-01-13T00:00:00Z", 1799798400},
      {"2023-02-29T00:00:00Z", std::nullopt},  // no leap day that year
      {"2027-13-01T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2027-01-13T24:00:00Z", std::nullopt},
      {"2027-01-13T00:00:60Z", std::nullopt},
      {"2027-01-13T00:00:00.5Z", std::nullopt},
      {"2027-01-13t00:00:00z", std::nullopt},
      {"2026-12-13 06:25:31Z", std::nullopt},
      {"+027-01-13T00:00:00Z", std::nullopt},
      {"2027-01-13T00:00:00+00:00", std::nullopt},
  };
  // Only the exact shape is read: lowercase t or z, fractional seconds, a numeric offset, a space
  // for T and a signed year all give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseUtcTime(c.text), c.seconds) << c.text;
}

TEST(UtcTime, ReadsHttpDates) {
  const struct {
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", Timegm(1994, 11, 6, 8, 49, 37)},
      {"Thu, 01 Jan 2099 00:00:00 GMT", Timegm(2099, 1, 1)},
      {"Thu, 29 Feb 2024 23:59:59 GMT", Timegm(2024, 2, 29, 23, 59, 59)},
      {"Mon, 31 Feb 2025 00:00:00 GMT", Timegm(2025, 3, 3)},  // counted on into March
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"600", std::nullopt},
      {"", std::nullopt},
  };
  // Any day from 1 to 31 is accepted for any month, and a surplus carries on. 31 Feb 2025 is three
  // days past 28 February, so it reads as 3 March, while day 32 is refused.
  for (const auto& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace lichuan
