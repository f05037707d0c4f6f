#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "driver/stop.h"

namespace lichuan {

struct StopSignals::Watcher {
  std::function<void(int)> onStop;
  sigset_t watched{};
  std::atomic<bool> ending{false};
  std::thread thread;
};

StopSignals::StopSignals(std::function<void(int)> onStop) : watcher_(std::make_unique<Watcher>()) {
  Watcher& w = *watcher_;
  w.onStop = std::move(onStop);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigemptyset(&w.watched);
  sigaddset(&w.watched, SIGINT);
  sigaddset(&w.watched, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &w.watched, nullptr);
  w.thread = std::thread([&w] {
    bool reported = false;
    for (;;) {
      int signal = 0;
      if (sigwait(&w.watched, &signal) != 0) continue;
      if (w.ending) return;
      if (!reported) w.onStop(signal == SIGINT ? kInterruptSignal : kTerminateSignal);
      reported = true;
    }
  });
}

StopSignals::~StopSignals() {
  Watcher& w = *watcher_;
  w.ending = true;
  // Wakes the watcher; it sees `ending` and leaves.
  pthread_kill(w.thread.native_handle(), SIGTERM);
  w.thread.join();
  // The signals stay blocked, and SIGPIPE ignored, until the process ends: a
  // second Ctrl-C still pending must not end it before the summary is out.
}

const char* SignalName(int signal) { return signal == kInterruptSignal ? "SIGINT" : "SIGTERM"; }

}  // namespace lichuan
