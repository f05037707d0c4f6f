// A catalogue's fetches: tried again as the answer asks, paced to the rate
// asked for each host.
#include "catalogue/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/catalogue/fixtures.h"
#include "tests/support/misbehaving_servers.h"
#include "tests/support/raw_http_server.h"

namespace lichuan {
namespace {

const FetchOptions kDefaultFetch;

using namespace std::chrono_literals;
using test_support::ClosedPort;
using test_support::MarkedPage;
using test_support::RawHttpServer;
using test_support::RedirectLoop;
using test_support::Response;
using test_support::SendAll;

// Retries with short pauses, so that a test of them takes milliseconds.
RetrySettings QuickRetries(int retries, std::chrono::milliseconds firstPause = 5ms) {
  RetrySettings retry;
  retry.retries = retries;
  retry.firstPause = firstPause;
  return retry;
}

// `rate` requests a second to one host.
RetrySettings AtRate(double rate) {
  RetrySettings retry;
  retry.rate = rate;
  return retry;
}

// A fetch that always gets its page, counting the requests made.
PageTransfer CountingFetch(std::atomic<int>& calls) {
  return [&calls](const Text&, const FetchOptions&) { return ++calls, FetchOutcome{"page", ""}; };
}

TEST(CatalogueFetcher, TriesAgainAsTheAnswerAsks) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // one per request; the last repeats
    int retries;
    int attempts;
    bool linkFound;
  } const cases[] = {
      {"503 then 200",
       {Response("503 Service Unavailable", "", "busy"), Response("200 OK", "", MarkedPage(1, "/x"))},
       2,
       2,
       true},
      {"503 every time", {Response("503 Service Unavailable", "", "busy")}, 2, 3, false},
      {"429 then 200",
       {Response("429 Too Many Requests", "", ""), Response("200 OK", "", MarkedPage(1, "/x"))},
       2,
       2,
       true},
      {"a 503 page that has its markers",
       {Response("503 Service Unavailable", "", MarkedPage(1, "/x"))},
       2,
       1,
       true},
      {"404 is no passing trouble", {Response("404 Not Found", "", "gone")}, 2, 1, false},
      {"no retries asked for", {Response("503 Service Unavailable", "", "busy")}, 0, 1, false},
      {"a reset connection, then 200", {"", Response("200 OK", "", MarkedPage(1, "/x"))}, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<size_t> served{0};
    RawHttpServer server([&](int socket, const std::string&) {
      const size_t n = served++;
      const std::string& answer = c.answers[std::min(n, c.answers.size() - 1)];
      if (!answer.empty()) SendAll(socket, answer);
    });
    CatalogueFetcher fetcher(kDefaultFetch, QuickRetries(c.retries));
    const RetriedFetch attempt = fetcher.Fetch(server.Url("/down_1.html"), 1, nullptr);
    EXPECT_EQ(attempt.attempts, c.attempts);
    EXPECT_EQ(served, static_cast<size_t>(c.attempts));
    EXPECT_EQ(!TextBetween(attempt.outcome.body, kHopMarkers[0].start, kHopMarkers[0].end).empty(),
              c.linkFound);
  }
  // A port nothing listens on: refused each time.
  CatalogueFetcher fetcher(kDefaultFetch, QuickRetries(2));
  const RetriedFetch refused =
      fetcher.Fetch("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 1, nullptr);
  EXPECT_EQ(refused.attempts, 3);
  EXPECT_NE(refused.outcome.failure, "");
}

// A failure that would come back whatever the host's state is reported at
// once, without pauses and attempts that cannot help.
TEST(CatalogueFetcher, DoesNotRepeatAFailureThatWouldRecur) {
  RawHttpServer loop(RedirectLoop());
  struct Case {
    const char* what;
    std::string address;
  } const cases[] = {
      {"a scheme other than http and https", "ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.html"},
      {"a malformed address", "http://127.0.0.1:99999/"},
      {"redirects without end", loop.Url("/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatalogueFetcher fetcher(kDefaultFetch, QuickRetries(2));
    const RetriedFetch attempt = fetcher.Fetch(c.address, 1, nullptr);
    EXPECT_EQ(attempt.attempts, 1);
    EXPECT_NE(attempt.outcome.failure, "");
  }
  EXPECT_EQ(loop.RequestHeads().size(), 11u);  // the first request and ten redirects, once
}

TEST(CatalogueFetcher, WaitsAsLongAsRetryAfterSays) {
  std::atomic<int> served{0};
  RawHttpServer server([&](int socket, const std::string&) {
    SendAll(socket, served++ == 0 ? Response("429 Too Many Requests", "Retry-After: 1\r\n", "")
                                  : Response("200 OK", "", MarkedPage(2, "/x")));
  });
  CatalogueFetcher fetcher(kDefaultFetch, QuickRetries(1, 1ms));
  const auto started = std::chrono::steady_clock::now();
  const RetriedFetch attempt = fetcher.Fetch(server.Url("/soft/1.html"), 2, nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(attempt.attempts, 2);
  EXPECT_EQ(attempt.outcome.status, 200);
}

TEST(CatalogueFetcher, PausesGrowAndAreCutByRetryAfter) {
  RetrySettings settings;
  std::mt19937 random(1);
  struct Case {
    int attempt;
    std::string retryAfter;
    long long least, most;  // ms
  } const cases[] = {
      {1, "", 500, 1000},       {2, "", 1000, 2000},
      {3, "", 2000, 4000},      {9, "", 15000, 30000},
      {1, "5", 5000, 5000},     {1, " 2 ", 2000, 2000},
      {1, "600", 60000, 60000}, {1, "Sun, 06 Nov 1994 08:49:37 GMT", 0, 0},
      {2, "soon", 1000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.attempt) + " '" + c.retryAfter + "'");
    for (int i = 0; i < 20; ++i) {
      const auto pause = PauseBeforeRetry(settings, c.attempt, c.retryAfter, random).count();
      EXPECT_GE(pause, c.least);
      EXPECT_LE(pause, c.most);
    }
  }
  EXPECT_EQ(RetryAfterSeconds("Thu, 01 Jan 2099 00:00:00 GMT") > 365LL * 24 * 3600 * 60, true);
}

TEST(CatalogueFetcher, SpacesRequestsToOneHostToTheRate) {
  std::atomic<int> calls{0};
  CatalogueFetcher fetcher(kDefaultFetch, AtRate(20), CountingFetch(calls));
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) fetcher.Fetch("http://a.example/" + std::to_string(i), 1, nullptr);
  // Five gaps of 50 ms at least, however fast the machine.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  fetcher.Stop();
  EXPECT_TRUE(fetcher.Fetch("http://a.example/late", 1, nullptr).abandoned);
  EXPECT_EQ(calls, 6);
}

// While one host's next turn is far off, another host's request goes out:
// it is made while the first host's is still held.
TEST(CatalogueFetcher, AnotherHostDoesNotWaitForOneHostsTurn) {
  std::atomic<int> calls{0};
  CatalogueFetcher fetcher(kDefaultFetch, AtRate(0.01),
                           CountingFetch(calls));  // 100 s between requests to one host
  fetcher.Fetch("http://a.example/1", 1, nullptr);
  RetriedFetch held;
  std::thread waiting([&] { held = fetcher.Fetch("http://a.example/2", 1, nullptr); });
  auto other = std::async(std::launch::async, [&] { return fetcher.Fetch("http://b.example/", 1, nullptr); });
  // Far less than the 100 s the held request waits, far more than any machine needs.
  const bool otherWentOut = other.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(otherWentOut) << "b.example waited for a.example's turn";
  EXPECT_EQ(calls, 2) << "a.example's second request went out before its turn";
  fetcher.Stop();
  waiting.join();
  EXPECT_TRUE(held.abandoned);
  if (otherWentOut) {
    EXPECT_FALSE(other.get().abandoned);
  }
}

// A rate so low that its interval would overflow the clock still spaces
// requests: the next one to the host waits, however the host is spelt.
TEST(CatalogueFetcher, ARateTooLowToCountStillHoldsTheNextRequest) {
  for (const double rate : {1e-10, 1e-300}) {
    SCOPED_TRACE(rate);
    std::atomic<int> calls{0};
    CatalogueFetcher fetcher(kDefaultFetch, AtRate(rate), CountingFetch(calls));
    fetcher.Fetch("http://127.0.0.1/a", 1, nullptr);
    RetriedFetch second;
    std::thread later([&] { second = fetcher.Fetch("http://u@127.0.0.1:80/b", 1, nullptr); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls, 1) << "the second request went out at once";
    fetcher.Stop();
    later.join();
    EXPECT_TRUE(second.abandoned);
  }
}

}  // namespace
}  // namespace lichuan
