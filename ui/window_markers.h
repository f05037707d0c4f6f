#pragma once
// The window's marker table: the kept signed one or the built-in one, and
// the window's fetches of a newer one, for a walk that failed for a reason
// the markers explain and once a day. Whatever asks, the window fetches at
// most once in 10 minutes (the time of the last fetch is kept with the
// table, so that it holds across starts); LICHUAN_MARKER_UPDATES=0 or a
// build without a channel sends nothing at all. Safe to use from the UI
// thread and one background fetch at once.

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

#include "ui/actions.h"
#include "web/markers_update.h"

namespace lichuan::ui {

inline constexpr std::chrono::minutes kMinTimeBetweenFetches{10};
inline constexpr std::chrono::hours kDailyFetch{24};
inline constexpr std::string_view kLastFetchName = "last_fetch";

class WindowMarkers {
 public:
  WindowMarkers(MarkersChannel channel, std::string stateDirectory);

  // A channel, and updates not turned off.
  bool Enabled() const { return enabled_; }
  // No fetch in the last day.
  bool DailyFetchDue();
  // Fetches the table unless not Enabled or one was fetched in the last 10
  // minutes; true when a newer table was accepted and is now in use.
  bool Fetch(const FetchOptions& transport);
  // The walk with the table in use.
  Resolution Resolve(const Text& address, const FetchOptions& options);

  MarkerTable InUse();

 private:
  std::time_t LastFetch();

  const MarkersChannel channel_;
  const std::string stateDirectory_;
  const bool enabled_;
  std::mutex mutex_;
  MarkersInUse inUse_;
  std::time_t lastFetch_ = 0;  // this run's, when the state directory cannot keep it
  bool fetching_ = false;
};

}  // namespace lichuan::ui
