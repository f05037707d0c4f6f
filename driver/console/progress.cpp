/*
 * Builds one status line for a catalogue run and redraws it in place on a terminal stream.
 * ProgressText formats the counts, the rate and an estimate of the time left. FitColumns cuts that
 * text to the terminal's width in display columns. ProgressLine::Update limits redraws to one per
 * 100 ms and overwrites the old line with a carriage return and an erase-to-end sequence. The
 * shown_ flag links Update to Clear, so Clear writes nothing until a line has been drawn.
 */
#include "driver/console/progress.h"

#include <algorithm>

#include "text/utf8.h"

namespace lichuan {
namespace {

// Rounds to the nearest whole second by adding 0.5 and truncating, and adds an hours field only
// from 3600 s up: 3725.4 becomes 3725, shown as "1:02:05"; 59.6 becomes 60, shown as "1:00".
std::string Duration(double seconds) {
  const long long whole = static_cast<long long>(seconds + 0.5);
  char text[48];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// Characters a terminal shows two columns wide: the East Asian wide and
// full-width ranges of Unicode (Hangul, CJK, kana, full-width forms, ...).
bool Wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Combining marks, shown over the character before them.
bool Combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

}  // namespace

std::string FitColumns(std::string_view text, size_t columns) {
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    // A byte that starts nothing is taken as a character on its own.
    const size_t length = std::max<size_t>(Utf8LeadLength(static_cast<unsigned char>(text[at])), 1);
    // A multibyte sequence cut short by the end of the text is not read past: the text is returned
    // up to the character before it.
    if (at + length > text.size()) return std::string(text.substr(0, at));
    const char32_t c = Utf8CodePoint(text.substr(at), length);
    const size_t width = Combining(c) ? 0 : Wide(c) ? 2 : 1;
    // Stops before the first character that would overflow. For "ab中文" and 5 columns, a and b use
    // 2 columns and 中 brings the count to 4. 文 would need 6, so the result is "ab中".
    if (used + width > columns) return std::string(text.substr(0, at));
    used += width;
    at += length;
  }
  return std::string(text);
}

std::string ProgressText(size_t done, size_t failed, std::optional<size_t> total, double seconds) {
  // With no time elapsed the rate is 0, which avoids dividing by zero and also leaves the
  // time-left part out.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%zu/%s  %.1f/s  %zu failed", done,
                total ? std::to_string(*total).c_str() : "?", rate, failed);
  std::string line = text;
  // Both guards keep the estimate well defined: rate > 0 avoids dividing by zero, and total >=
  // done keeps the unsigned subtraction from wrapping. For done 40 of 100 after 20 s, the rate is
  // 2.0, the time left is 60 / 2 = 30 s, and the line reads "40/100  2.0/s  0 failed  0:30 left".
  if (total && rate > 0 && *total >= done)
    line += "  " + Duration(static_cast<double>(*total - done) / rate) + " left";
  return line;
}

void ProgressLine::Update(size_t done, size_t failed, std::optional<size_t> total) {
  const Clock::time_point now = Clock::now();
  // The first call always draws because drawn_ is still empty. A call within 100 ms of the last
  // draw is dropped entirely, so the latest counts may not be shown until a later call.
  if (drawn_ && now - *drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // When a width is known, the line is cut to one column less than the width, and never below one
  // column. A width of 80 leaves 79, and a reported width of 0 or 1 still leaves 1.
  std::string line = ProgressText(done, failed, total, seconds);
  // The last column is left free: a terminal may wrap once it is written.
  if (const std::optional<int> columns = columns_ ? columns_() : std::nullopt)
    line = FitColumns(line, static_cast<size_t>(std::max(*columns, 2) - 1));
  // The carriage return goes back to the start of the line and the new text overwrites the old.
  // "\x1b[K" then erases whatever a longer previous line left behind. The flush makes the line
  // appear at once, whatever buffering the stream has.
  std::fprintf(terminal_, "\r%s\x1b[K", line.c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}

}  // namespace lichuan
