/*
 * Turns the text of option arguments into values: positive decimals, time-outs in whole
 * milliseconds, bounded counts and ages in seconds. Each parser returns an empty optional on
 * malformed or out-of-range text instead of throwing, and ParseTimeout reads its number through
 * ParsePositive.
 */
#include "driver/option_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text/ascii.h"

namespace lichuan {

std::optional<double> ParsePositive(const std::string& text) {
  // A leading sign, letter or space is refused here, so "-1", "+2" and "inf" never reach strtod.
  if (text.empty() || !(IsAsciiDigit(text[0]) || text[0] == '.')) return {};
  if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) return {};
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text: "1e" stops before the e and is refused, "1e999" overflows
  // to infinity, and "0" is not above zero.
  if (*end != '\0' || !std::isfinite(number) || !(number > 0)) return {};
  return number;
}

std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  const std::optional<double> parsed = ParsePositive(text);
  if (!parsed) return {};
  const double seconds = *parsed;
  // Beyond a year the bound makes no difference; capped so the count fits.
  const double milliseconds = std::min(std::ceil(seconds * 1000), 365.0 * 24 * 3600 * 1000);
  return std::chrono::milliseconds(std::max(1LL, static_cast<long long>(milliseconds)));
}

std::optional<int> ParseCount(const std::string& text, int least, int most) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int count = std::atoi(text.c_str());
  if (count < least || count > most) return {};
  return count;
}

std::optional<long long> ParseMaxAge(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long long unit = 1;
  std::string digits = text;
  // "24h" leaves "24", times 3600 is 86400; a bare "90" is 90 seconds; "h" alone leaves no digits
  // and is refused.
  switch (text.back()) {
    case 's': digits.pop_back(); break;
    case 'm': unit = 60, digits.pop_back(); break;
    case 'h': unit = 3600, digits.pop_back(); break;
    case 'd': unit = 86400, digits.pop_back(); break;
    default: break;
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(digits) * unit;
}

}  // namespace lichuan
