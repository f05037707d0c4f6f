#include "ui/window_markers.h"

#include <cstdlib>

#include "web/download_address.h"
#include "web/link_shape.h"
#include "web/markers_state.h"

namespace lichuan::ui {

WindowMarkers::WindowMarkers(MarkersChannel channel, std::string stateDirectory)
    : channel_(std::move(channel)),
      stateDirectory_(std::move(stateDirectory)),
      enabled_(channel_.Open() && MarkerUpdatesEnabled()),
      inUse_(LoadMarkersInUse(channel_, stateDirectory_, std::time(nullptr))) {}

std::time_t WindowMarkers::LastFetch() {
  std::string problem;
  std::time_t last = lastFetch_;
  if (const std::optional<std::string> kept = ReadStateFile(stateDirectory_, kLastFetchName, 32, problem)) {
    const long long value = std::atoll(kept->c_str());
    if (value > last) last = static_cast<std::time_t>(value);
  }
  return last;
}

bool WindowMarkers::DailyFetchDue() {
  std::lock_guard lock(mutex_);
  return enabled_ && std::time(nullptr) - LastFetch() >= std::chrono::seconds(kDailyFetch).count();
}

bool WindowMarkers::Fetch(const FetchOptions& transport) {
  MarkersInUse current;
  {
    std::lock_guard lock(mutex_);
    const std::time_t now = std::time(nullptr);
    // A clock set back counts as a fetch just made.
    const std::time_t last = LastFetch();
    if (!enabled_ || fetching_ ||
        (now - last < std::chrono::seconds(kMinTimeBetweenFetches).count() && now >= last))
      return false;
    fetching_ = true;
    lastFetch_ = now;
    std::string problem;
    WriteStateFile(stateDirectory_, kLastFetchName, std::to_string(now) + "\n", problem);
    current = inUse_;
  }
  MarkersUpdate update = UpdateMarkers(channel_, transport, stateDirectory_, current);
  std::lock_guard lock(mutex_);
  fetching_ = false;
  if (update.result != MarkersUpdate::Result::kAccepted) return false;
  inUse_ = std::move(update.inUse);
  return true;
}

Resolution WindowMarkers::Resolve(const Text& address, const FetchOptions& options) {
  const MarkerTable table = InUse();
  CutResult last = CutResult::LinkFound;
  bool fetched = true;
  CookieJar cookies;
  FetchOptions withCookies = options;
  withCookies.cookies = &cookies;
  const PageFetcher fetch = [&](const Text& next) { return FetchPageWithOutcome(next, withCookies); };
  // A cut that is no link ends the walk as a catalogue run ends it: the next
  // hop is not fetched, and nothing is launched.
  bool notALink = false;
  const auto observe = [&](const HopObservation& hop) {
    last = hop.result;
    fetched = hop.fetchFailure.empty();
    // A final link that is no download address keeps that reason, as the
    // button refuses it.
    if (hop.result == CutResult::LinkFound && (hop.hop < 3 || WhyNotLaunchable(hop.link).empty()))
      notALink = !WhyNotALink(hop.hop, hop.link).empty();
    return !notALink;
  };
  Resolution resolution;
  resolution.link = ResolveDownloadLink(address, fetch, observe, table.View());
  resolution.markersExplain =
      notALink || (fetched && (last == CutResult::StartMarkerMissing || last == CutResult::EndMarkerMissing));
  return resolution;
}

MarkerTable WindowMarkers::InUse() {
  std::lock_guard lock(mutex_);
  return inUse_.table;
}

}  // namespace lichuan::ui
