#pragma once
// The progress line of a catalogue run on a terminal: done/total, rate,
// failures so far and the time left, redrawn in place at most ten times a
// second.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace lichuan {

// The line's text, without the carriage return and the erase sequence.
std::string ProgressText(size_t done, size_t failed, std::optional<size_t> total, double seconds);

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}

  // Redraws the line unless it was drawn less than 100 ms ago.
  void Update(size_t done, size_t failed, std::optional<size_t> total);
  // Erases the line, so that other output can go where it stood.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* terminal_;
  Clock::time_point started_ = Clock::now();
  std::optional<Clock::time_point> drawn_;
  bool shown_ = false;
};

}  // namespace lichuan
