#pragma once
// The values options take, read from their text: numbers, time-outs, ages.

#include <chrono>
#include <optional>
#include <string>

namespace lichuan {

// A plain decimal number above zero.
std::optional<double> ParsePositive(const std::string& text);

// A time-out in seconds, honoured as at least a millisecond (libcurl reads
// 0 ms as "no time-out").
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text);

// A whole number from `least` to `most`, written in at most four digits.
std::optional<int> ParseCount(const std::string& text, int least, int most);

// An age: a number of seconds, or of minutes, hours or days with an s, m, h
// or d after it ("24h"), as seconds; none when malformed.
std::optional<long long> ParseMaxAge(const std::string& text);

}  // namespace lichuan
