#pragma once
// A catalogue run stops cleanly on SIGINT or SIGTERM (Ctrl-C, Ctrl-Break or
// closing the console on Windows): the signal is taken on a thread of its
// own, where the run may be told to stop with locks and condition variables
// like any other call, instead of in a signal handler.

#include <functional>
#include <memory>

namespace lichuan {

inline constexpr int kInterruptSignal = 2;   // SIGINT
inline constexpr int kTerminateSignal = 15;  // SIGTERM

class StopSignals {
 public:
  // From now on until the object ends, the first SIGINT or SIGTERM calls
  // `onStop(kInterruptSignal or kTerminateSignal)` on the watching thread:
  // the first decides how the run ends, and later ones (a second Ctrl-C, a
  // supervisor's SIGTERM) change nothing. They stay blocked until the
  // process ends. Create it before
  // any other thread, which inherits the blocked signals.
  // Also makes a write to a closed pipe fail with EPIPE instead of ending
  // the process, so that it can be reported.
  explicit StopSignals(std::function<void(int signal)> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  struct Watcher;

 private:
  std::unique_ptr<Watcher> watcher_;
};

// "SIGINT" or "SIGTERM" ("Ctrl-C (SIGINT)" on Windows).
const char* SignalName(int signal);

}  // namespace lichuan
