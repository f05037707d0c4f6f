#pragma once
// The page fetches of a catalogue run: a failed fetch, or an HTTP 429 or 5xx
// answer without its markers, tried again after a growing, jittered pause
// (or as long as the server's Retry-After asks, within reason); requests to
// one host spaced to a rate; and every wait cut short when the run stops.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/download_link_resolver.h"
#include "web/page_fetch.h"

namespace lichuan {

struct RetrySettings {
  int retries = 0;  // further attempts after the first
  double rate = 0;  // requests per second to one host; 0: no cap; under kLeastRate counts as kLeastRate
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{30000};
  std::chrono::milliseconds longestRetryAfter{60000};
  // The markers of the walk (--markers, or the built-in table): an HTTP 429
  // or 5xx page that holds a link between them is not asked for again. The
  // run resolves with the same table.
  HopMarkerTable markers = kHopMarkers;
};

// One request a day: a slower rate would space requests further apart than
// a clock's count can hold.
inline constexpr double kLeastRate = 1.0 / 86400;

// A page fetched with the retries it took: the last fetch's outcome and how
// many fetches were made.
struct RetriedFetch {
  FetchOutcome outcome;
  int attempts = 0;
  bool abandoned = false;  // the run stopped before or while it was fetched
};

// Whether an answer is worth asking for again: a failed fetch that may go
// better (a refused, reset or timed-out connection; not a malformed address,
// a scheme other than http and https, or an oversized page), or an HTTP 429
// or 5xx answer lacking the hop's markers.
bool WorthRetrying(const FetchOutcome& outcome, int hop, const HopMarkerTable& markers = kHopMarkers);

// A pause before the retry after `attempt` failed ones: Retry-After when the
// answer gave one (at most settings.longestRetryAfter), else firstPause
// doubled each time up to longestPause, of which a random half is taken off.
std::chrono::milliseconds PauseBeforeRetry(const RetrySettings& settings, int attempt,
                                           const std::string& retryAfter, std::mt19937& random);

// Retry-After as seconds from now: delay-seconds or an HTTP date; -1 when it
// is neither.
long long RetryAfterSeconds(const std::string& value);

// One page transfer under its options: FetchPageWithOutcome, or what a test
// puts in its place.
using PageTransfer = std::function<FetchOutcome(const Text& address, const FetchOptions& options)>;

// The one fetch of a catalogue run and of a single address: each page goes
// out through `transfer` under `options`, with the cookies of the address it
// belongs to, and with the retries and pacing of `settings`.
class CatalogueFetcher {
 public:
  CatalogueFetcher(FetchOptions options, RetrySettings settings,
                   PageTransfer transfer = FetchPageWithOutcome);

  // Fetches `address` for `hop` (1 to 3), trying again as the settings say,
  // with the cookies of the address being resolved. Safe from any thread.
  RetriedFetch Fetch(const Text& address, int hop, CookieJar* cookies);

  // What every request of the run goes out under (without cookies).
  const FetchOptions& options() const { return options_; }
  const RetrySettings& settings() const { return settings_; }

  // Another kind of request to `address` under the same retries and pacing:
  // `once` makes one attempt, `worthRetrying` judges its answer.
  RetriedFetch FetchWith(const Text& address, const std::function<FetchOutcome()>& once,
                         const std::function<bool(const FetchOutcome&)>& worthRetrying);

  // Ends every pause now; every later Fetch is abandoned at once.
  void Stop();
  bool Stopped() const;

 private:
  // Waits until `until`; false when stopped first.
  bool WaitUntil(std::chrono::steady_clock::time_point until);
  // When the next request to `host` may go out, reserved for the caller.
  std::chrono::steady_clock::time_point ReserveTurn(const std::string& host);

  const FetchOptions options_;
  const RetrySettings settings_;
  const PageTransfer transfer_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  // The hosts whose next turn is still to come, and those turns soonest
  // first, some of them overtaken by a later turn of the same host.
  using Turn = std::pair<std::chrono::steady_clock::time_point, std::string>;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> nextTurn_;
  std::priority_queue<Turn, std::vector<Turn>, std::greater<>> turns_;
};

}  // namespace lichuan
