#include <windows.h>

#include <mutex>

#include "driver/stop.h"

namespace lichuan {
namespace {

// The console calls its handlers on a thread of its own; there is one run.
std::mutex handlerMutex;
std::function<void(int)>* currentHandler = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::lock_guard lock(handlerMutex);
  if (currentHandler == nullptr) return FALSE;
  // The first event decides how the run ends.
  static bool reported = false;
  if (!reported) (*currentHandler)(event == CTRL_C_EVENT ? kInterruptSignal : kTerminateSignal);
  reported = true;
  // Closing the console or logging off ends the process when this returns;
  // give the run a moment to write what it has.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(2000);
  return TRUE;
}

}  // namespace

struct StopSignals::Watcher {
  std::function<void(int)> onStop;
};

StopSignals::StopSignals(std::function<void(int)> onStop) : watcher_(std::make_unique<Watcher>()) {
  watcher_->onStop = std::move(onStop);
  {
    std::lock_guard lock(handlerMutex);
    currentHandler = &watcher_->onStop;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::lock_guard lock(handlerMutex);
  currentHandler = nullptr;
}

const char* SignalName(int signal) { return signal == kInterruptSignal ? "Ctrl-C (SIGINT)" : "SIGTERM"; }

}  // namespace lichuan
