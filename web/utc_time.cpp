/*
 * Converts between seconds since 1970 and the two text forms with the std::chrono civil calendar.
 * FormatUtcTime splits seconds into whole days and a time of day. Both parsers check their fields
 * by hand, build a year_month_day and turn it into a day count through DaysSince1970. No state is
 * shared, so the functions may be called in any order.
 */
#include "web/utc_time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace lichuan {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr long long kDay = 86400;

// The count is negative for days before 1970, as sys_days counts from the epoch both ways.
long long DaysSince1970(const year_month_day& date) { return sys_days(date).time_since_epoch().count(); }

}  // namespace

std::string FormatUtcTime(long long seconds) {
  // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
  // gives days 0 and rest -1, which becomes days -1 and rest 86399, or 1969-12-31T23:59:59Z.
  long long days = seconds / kDay, rest = seconds % kDay;
  if (rest < 0) rest += kDay, --days;
  const year_month_day date{sys_days(std::chrono::days(days))};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / 3600,
                rest / 60 % 60, rest % 60);
  return text;
}

std::optional<long long> ParseUtcTime(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Returns -1 for any non-digit, so each field check below needs only a test for a negative
  // value.
  const auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (const char c : text.substr(at, digits)) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // Month and day are left to date.ok(), which refuses month 13 or 30 February; a second of 60 is
  // refused here.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return DaysSince1970(date) * kDay + hour * 3600 + minute * 60 + second;
}

std::optional<long long> ParseHttpDate(const std::string& text) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[4] = "", month[4] = "", zone[4] = "";
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // All eight fields must be filled and the zone must read GMT; the weekday is read but never
  // checked against the date.
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", weekday, &day, month, &year, &hour, &minute,
                  &second, zone) != 8 ||
      std::strcmp(zone, "GMT") != 0)
    return std::nullopt;
  const auto found =
      std::find_if(kMonths.begin(), kMonths.end(), [&](const char* m) { return std::strcmp(m, month) == 0; });
  // A second of 60 passes here, unlike in ParseUtcTime, and counts as the next minute: 23:59:60 on
  // a day gives the same time as 00:00:00 on the next.
  if (found == kMonths.end() || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  // The first of the month and the days after it: "31 Feb" is 3 March, as
  // the day count always took it.
  const year_month_day first{std::chrono::year(year),
                             std::chrono::month(static_cast<unsigned>(found - kMonths.begin() + 1)),
                             std::chrono::day(1)};
  if (!first.ok()) return std::nullopt;  // a year no calendar counts
  // For "Thu, 01 Jan 1970 00:00:01 GMT", first has day count 0 and day - 1 is 0, giving 1.
  return (DaysSince1970(first) + day - 1) * kDay + hour * 3600 + minute * 60 + second;
}

}  // namespace lichuan
