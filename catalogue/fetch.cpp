/*
 * Sends every request of a catalogue run through FetchWith. Each attempt first reserves the host's
 * next turn from ReserveTurn and waits for it, then makes one attempt. A judge (WorthRetrying for
 * pages) decides whether to try again after PauseBeforeRetry's pause. One mutex guards the stop
 * flag and both turn tables. Stop wakes every wait on the condition variable, so a turn wait and a
 * retry pause both end at once.
 */
#include "catalogue/fetch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string_view>

#include "catalogue/schedule.h"
#include "web/download_link_resolver.h"
#include "web/transfers.h"
#include "web/utc_time.h"

namespace lichuan {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// A lasting failure is never retried, and neither is any status outside 429 and 500 to 599. A 429
// or 5xx page is retried only when its hop's markers cut no link from it. The hop is clamped into
// 1 to 3 before indexing, so hop 0 reads the first row and hop 5 the third.
bool WorthRetrying(const FetchOutcome& outcome, int hop, const HopMarkerTable& markers) {
  if (!outcome.failure.empty()) return !outcome.failureLasts;
  if (outcome.status != 429 && (outcome.status < 500 || outcome.status > 599)) return false;
  return FindLink(outcome.body, markers[std::clamp(hop, 1, 3) - 1]).result != CutResult::LinkFound;
}

// A value of only spaces and tabs gives -1.
long long RetryAfterSeconds(const std::string& value) {
  const size_t begin = value.find_first_not_of(" \t");
  if (begin == std::string::npos) return -1;
  const std::string trimmed = value.substr(begin, value.find_last_not_of(" \t\r\n") - begin + 1);
  // Digits alone are delay-seconds. More than nine digits are capped at 999999999 so that stoll
  // cannot overflow.
  if (std::all_of(trimmed.begin(), trimmed.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return trimmed.size() > 9 ? 999999999 : std::stoll(trimmed);
  // Otherwise the value must be an HTTP date. It is turned into seconds from the wall clock's now,
  // and a date already past gives 0.
  const std::optional<long long> when = ParseHttpDate(trimmed);
  if (!when) return -1;
  return std::max(0LL, *when - static_cast<long long>(std::time(nullptr)));
}

std::chrono::milliseconds PauseBeforeRetry(const RetrySettings& settings, int attempt,
                                           const std::string& retryAfter, std::mt19937& random) {
  using std::chrono::milliseconds;
  // A Retry-After the server gave wins over the backoff. The seconds are capped at 2^40 before the
  // multiplication by 1000 so the milliseconds cannot overflow, then capped at longestRetryAfter.
  // For example, "120" with the default 60000 ms waits 60 s.
  if (const long long seconds = RetryAfterSeconds(retryAfter); seconds >= 0)
    return std::min(milliseconds(std::min(seconds, 1LL << 40) * 1000), settings.longestRetryAfter);
  milliseconds pause = settings.firstPause;
  // The pause doubles once per earlier attempt until it reaches longestPause. With the defaults,
  // attempt 1 gives 1000 ms, attempt 3 gives 4000, and attempt 6 reaches 32000, which is cut to
  // 30000.
  for (int i = 1; i < attempt && pause < settings.longestPause; ++i) pause *= 2;
  pause = std::min(pause, settings.longestPause);
  // Clients that failed together do not all come back at the same moment.
  std::uniform_int_distribution<long long> half(0, pause.count() / 2);
  // A uniform 0 to half is taken off, so 4000 ms becomes anything from 2000 to 4000.
  return pause - milliseconds(half(random));
}

CatalogueFetcher::CatalogueFetcher(FetchOptions options, RetrySettings settings, PageTransfer transfer)
    : options_(std::move(options)), settings_(std::move(settings)), transfer_(std::move(transfer)) {}

void CatalogueFetcher::Stop() {
  {
    // The flag is set under the lock, so a waiter testing its predicate cannot miss it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

bool CatalogueFetcher::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

bool CatalogueFetcher::WaitUntil(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  // wait_until returns the predicate, true on a stop, so the negation is true only when the
  // deadline passed without one.
  return !stopped_.wait_until(lock, until, [this] { return stopping_; });
}

// Turns to one host are spaced by 1/rate seconds. With rate 2, three calls at the same moment get
// now, now+500 ms and now+1 s. A rate of 0 or less returns now and touches no table.
Clock::time_point CatalogueFetcher::ReserveTurn(const std::string& host) {
  const Clock::time_point now = Clock::now();
  if (settings_.rate <= 0) return now;
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1 / std::max(settings_.rate, kLeastRate)));
  std::lock_guard lock(mutex_);
  // Hosts whose turn has passed need no entry: memory stays with the hosts
  // in use, and each request costs the turns that passed since the last.
  while (!turns_.empty() && turns_.top().first <= now) {
    const auto entry = nextTurn_.find(turns_.top().second);
    // The map entry is dropped only when the host's latest turn has passed as well; a heap item
    // overtaken by a later turn leaves it.
    if (entry != nextTurn_.end() && entry->second <= now) nextTurn_.erase(entry);
    turns_.pop();
  }
  const auto [entry, added] = nextTurn_.try_emplace(host, now);
  // An idle host whose last turn lies in the past starts from now rather than from that old turn.
  const Clock::time_point turn = std::max(entry->second, now);
  entry->second = turn + interval;
  turns_.emplace(entry->second, host);
  return turn;
}

RetriedFetch CatalogueFetcher::Fetch(const Text& address, int hop, CookieJar* cookies) {
  return FetchWith(
      address,
      [&] {
        // Each call gets its own copy carrying this address's jar, so options_ stays the same
        // across threads.
        FetchOptions withCookies = options_;
        withCookies.cookies = cookies;
        return transfer_(address, withCookies);
      },
      [this, hop](const FetchOutcome& outcome) { return WorthRetrying(outcome, hop, settings_.markers); });
}

RetriedFetch CatalogueFetcher::FetchWith(const Text& address, const std::function<FetchOutcome()>& once,
                                         const std::function<bool(const FetchOutcome&)>& worthRetrying) {
  // One generator per thread, so the jitter draws need no lock.
  thread_local std::mt19937 random{std::random_device{}()};
  RetriedFetch attempt;
  const std::string host = HostKey(address);
  for (;;) {
    // A turn that has come needs no wait (which would cost the thread a trip
    // through the scheduler).
    const Clock::time_point turn = ReserveTurn(host);
    // A turn still to come is waited for, and a stop cuts the wait short; a turn already come only
    // checks the flag.
    if (turn > Clock::now() ? !WaitUntil(turn) : Stopped()) {
      attempt.abandoned = true;
      // The outcome is reset so that the abandoned result carries no earlier attempt's answer.
      attempt.outcome = FetchOutcome{};
      attempt.outcome.failure = "abandoned: the run was stopped";
      return attempt;
    }
    // The result of this first call is dropped, so only what the second call reports after the
    // attempt counts.
    TakeOutOfDescriptors();
    attempt.outcome = once();
    ++attempt.attempts;
    if (TakeOutOfDescriptors() && !attempt.outcome.failure.empty())
      attempt.outcome.failure = OutOfDescriptorsReason();
    if (Stopped()) {
      attempt.abandoned = true;
      return attempt;
    }
    // With retries 2, the third attempt's answer is returned whatever it is.
    if (attempt.attempts > settings_.retries || !worthRetrying(attempt.outcome)) return attempt;
    const auto pause = PauseBeforeRetry(settings_, attempt.attempts, attempt.outcome.retryAfter, random);
    // A stop during the pause abandons the fetch but keeps the last outcome and count.
    if (!WaitUntil(Clock::now() + pause)) {
      attempt.abandoned = true;
      return attempt;
    }
  }
}

}  // namespace lichuan
