#pragma once
// The progress line of a catalogue run on a terminal: done/total, rate,
// failures so far and the time left, redrawn in place at most ten times a
// second, cut to the terminal's width as it is at each redraw.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// The line's text, without the carriage return and the erase sequence.
std::string ProgressText(size_t done, size_t failed, std::optional<size_t> total, double seconds);

// The start of UTF-8 `text` that fits in `columns` display columns: East
// Asian wide characters take two, combining marks none. A line that filled
// the terminal's width would wrap, and its redraw would leave a line behind.
std::string FitColumns(std::string_view text, size_t columns);

class ProgressLine {
 public:
  // `columns` tells the terminal's width at each redraw, when known.
  explicit ProgressLine(std::FILE* terminal, std::function<std::optional<int>()> columns = nullptr)
      : terminal_(terminal), columns_(std::move(columns)) {}

  // Redraws the line unless it was drawn less than 100 ms ago.
  void Update(size_t done, size_t failed, std::optional<size_t> total);
  // Erases the line, so that other output can go where it stood.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* terminal_;
  std::function<std::optional<int>()> columns_;
  Clock::time_point started_ = Clock::now();
  std::optional<Clock::time_point> drawn_;
  bool shown_ = false;
};

}  // namespace lichuan
