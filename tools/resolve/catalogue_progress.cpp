/*
 * Formats and draws the terminal progress line. ProgressLine::Update redraws it in place, skipping
 * any call within 100 ms of the last draw, and Clear erases it only while something is shown.
 */
#include "tools/resolve/catalogue_progress.h"

namespace lichuan {
namespace {

std::string Duration(double seconds) {
  // Rounds to the nearest second. For example, 3725.6 s becomes 3726 and shows as 1:02:06, while
  // 59.4 s becomes 59 and shows as 0:59.
  const long long whole = static_cast<long long>(seconds + 0.5);
  char text[48];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

std::string ProgressText(size_t done, size_t failed, std::optional<size_t> total, double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%zu/%s  %.1f/s  %zu failed", done,
                total ? std::to_string(*total).c_str() : "?", rate, failed);
  std::string line = text;
  // The estimate needs a known total no smaller than done and a positive rate. For example, 200 of
  // 1000 in 50 s is 4/s, and 800 / 4 = 200 s shows as 3:20 left.
  if (total && rate > 0 && *total >= done)
    line += "  " + Duration(static_cast<double>(*total - done) / rate) + " left";
  return line;
}

void ProgressLine::Update(size_t done, size_t failed, std::optional<size_t> total) {
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - *drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  std::fprintf(terminal_, "\r%s\x1b[K", ProgressText(done, failed, total, seconds).c_str());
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
