// A site that misbehaves in every way we could think of, each misbehaviour
// placed on the middle page of a resolver chain: the first page is sound and
// links to it, and a sound middle page would link on to a sound last page.
// Each case pins the outcome (the link, or the empty text) and a time bound,
// and where the middle page's fetch must fail, why. Every way a fetch fails
// is here too; the fetch's contract with a sound server is page_fetch_test's.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>

#include "demo/marked_link.h"
#include "tests/support/compression.h"
#include "tests/support/fetch_options.h"
#include "tests/support/misbehaving_servers.h"
#include "tests/support/raw_http_server.h"
#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

using namespace std::chrono_literals;
using demo::Marked;
using test_support::Answers;
using test_support::Compressed;
using test_support::EndlessBody;
using test_support::EndlessHeaderLines;
using test_support::RawHttpServer;
using test_support::RedirectLoop;
using test_support::Redirects;
using test_support::Response;
using test_support::SendAll;
using test_support::Stalls;
using test_support::WithTimeout;

constexpr std::string_view kFinalLink = "http://files.example/ok.zip";
constexpr std::chrono::milliseconds kFetchTimeout = 2s;
// How much slower the sanitizers' build runs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
// A time-out for a page whose point is not the clock (its size, what
// converting it costs): room for a sanitizer's slowdown on a busy machine.
constexpr std::chrono::milliseconds kRoomy = 60s * kSlowdown;
// How late past its time-outs a case may end: enough to catch a fetch that
// never ends, never what a busy machine makes of one that does.
constexpr std::chrono::milliseconds kLate = 60s;

// The sound middle page, padded like a real page.
std::string MiddlePage() {
  return "<html><body>" + std::string(400, ' ') + Marked(2, "/last") + ">go</a></li></body></html>";
}

std::string SoundMiddle() { return Response("200 OK", "", MiddlePage()); }

struct HostileCase {
  const char* what;
  RawHttpServer::Handler middle;
  bool resolves;
  // What the middle page's fetch failure must say, where the case pins it.
  const char* failure = nullptr;
  // The middle page's time-out; the sound pages have kFetchTimeout.
  std::chrono::milliseconds timeout = kFetchTimeout;
};

// One loopback site: /first (sound) -> /middle (the case) -> /last (sound).
class HostileSite {
 public:
  explicit HostileSite(RawHttpServer::Handler middle)
      : server_([middle](int socket, const std::string& head) {
          const std::string path = head.substr(4, head.find(' ', 4) - 4);
          if (path == "/first") {
            SendAll(socket, Response("200 OK", "", Marked(1, "/middle")));
          } else if (path == "/last") {
            SendAll(socket, Response("200 OK", "", "<script>" + Marked(3, kFinalLink) + "\n</script>"));
          } else {
            middle(socket, head);
          }
        }) {}

  struct Resolution {
    Text link;
    double seconds = 0;
    std::optional<std::string> middleFailure;  // set once the middle page was fetched
  };

  Resolution Resolve(std::chrono::milliseconds middleTimeout = kFetchTimeout) const {
    Resolution resolution;
    int hop = 0;
    const auto started = std::chrono::steady_clock::now();
    resolution.link = ResolveDownloadLink(server_.Url("/first"), [&](const Text& address) {
      ++hop;
      FetchOutcome outcome =
          FetchPageWithOutcome(address, WithTimeout(hop == 2 ? middleTimeout : kFetchTimeout));
      if (hop == 2) resolution.middleFailure = outcome.failure;
      return outcome;
    });
    resolution.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return resolution;
  }

 private:
  RawHttpServer server_;
};

// The process's resident memory now ("VmRSS") or at its peak ("VmHWM"),
// in MiB, from /proc/self/status.
long ResidentMiB(std::string_view field = "VmRSS") {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1)) / 1024;
  return -1;
}
long PeakResidentMiB() { return ResidentMiB("VmHWM"); }
// Starts the peak over from the memory resident now, after giving back what
// earlier cases freed: otherwise a case could reuse it unseen.
void ResetPeakResident() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A chunked response of `body`, in chunks of `piece` bytes, without the
// closing zero-size chunk.
std::string Chunked(std::string_view body, size_t piece) {
  std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += piece) {
    const std::string_view part = body.substr(at, piece);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    chunks.append(size).append(part).append("\r\n");
  }
  return chunks;
}

void ExpectOutcomes(const std::vector<HostileCase>& cases) {
  for (const HostileCase& c : cases) {
    HostileSite site(c.middle);
    const HostileSite::Resolution resolution = site.Resolve(c.timeout);
    EXPECT_EQ(resolution.link, c.resolves ? Text(kFinalLink) : Text()) << c.what;
    if (c.failure != nullptr) {
      const std::string failure = resolution.middleFailure.value_or("(the middle page was not fetched)");
      EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
    }
    // Three fetches, each bounded by its time-out, with room for busy
    // machines and sanitizers; a generous time-out must not be what ends
    // the case.
    const std::chrono::duration<double> bound = 2 * kFetchTimeout + c.timeout + kLate;
    EXPECT_LT(resolution.seconds, bound.count()) << c.what;
    if (c.timeout > kFetchTimeout && resolution.middleFailure) {
      EXPECT_EQ(resolution.middleFailure->find("timed out"), std::string::npos)
          << c.what << ": " << *resolution.middleFailure;
    }
  }
}

// The CPU time the calling thread has used, which fetches and converts a
// page: a busy machine leaves it as it is, where it stretches wall time.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A server that stops sending is given up on at the time-out, whatever it
// sent before; libcurl would read a time-out of 0 ms as none at all.
TEST(HostileSite, StallsEndAtTheTimeout) {
  ExpectOutcomes({
      {"accepts and never answers", Stalls(), false, "timed out"},
      {"accepts and never answers, a time-out of 0 ms", Stalls(), false, "timed out", 0ms},
      {"headers then stalls", Stalls("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html>"), false,
       "timed out"},
  });
}

TEST(HostileSite, BrokenConnections) {
  const std::string page = MiddlePage();
  ExpectOutcomes({
      {"drips the body a byte at a time",
       [page](int socket, const std::string&) {
         const RawHttpServer* server = RawHttpServer::Serving();
         const std::string response = Response("200 OK", "", page);
         for (const char c : response)
           if (!SendAll(socket, std::string_view(&c, 1)) || !server->Pause(1)) return;
       },
       true},
      {"resets in the middle of the body",
       [page](int socket, const std::string&) {
         const std::string response = Response("200 OK", "", page + std::string(100000, ' '));
         SendAll(socket, std::string_view(response).substr(0, response.size() / 2));
         linger reset{1, 0};
         setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
       },
       false},
      {"HTTP/1.0 body ended by closing", Answers("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page),
       true},
      {"chunked body", Answers(Chunked(page, 7) + "0\r\n\r\n"), true},
      {"chunked body with trailers", Answers(Chunked(page, 7) + "0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n"),
       true},
  });
}

TEST(HostileSite, Redirects) {
  constexpr const char* kTooMany = "Maximum (10) redirects followed";
  ExpectOutcomes({
      {"redirect loop", RedirectLoop(), false, kTooMany},
      {"ten redirects", Redirects(10, SoundMiddle()), true},
      {"eleven redirects", Redirects(11, SoundMiddle()), false, kTooMany},
  });

  // A redirect to a different loopback port is followed; the next hop is
  // still asked of the site's own host, where the last page is.
  RawHttpServer other(Answers(SoundMiddle()));
  ExpectOutcomes(
      {{"redirect to another port",
        Answers(Response("301 Moved Permanently", "Location: " + other.Url("/elsewhere") + "\r\n", "")),
        true}});
}

TEST(HostileSite, OddBodies) {
  const std::string page = MiddlePage();
  // 中文 in CP936: the markers survive any decoding, the Chinese does not have to.
  const std::string gbkPage = "<p>\xD6\xD0\xCE\xC4</p>" + page;
  ExpectOutcomes({
      {"empty body", Answers(Response("200 OK", "", "")), false},
      {"only whitespace", Answers(Response("200 OK", "", " \r\n\t \n")), false},
      {"corrupt gzip", Answers(Response("200 OK", "Content-Encoding: gzip\r\n", "\x1F\x8B garbage")), false},
      {"GBK labelled UTF-8",
       Answers(Response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", gbkPage)), true},
  });
}

// Every input byte costs the conversion a few nanoseconds, whatever it is:
// 32 MiB of characters GBK cannot hold, sent as 32 KiB of gzip, cost a few
// times what as much ordinary Chinese text costs, no more (iconv's error
// path took a minute a page, a thousand times as long). What each page
// costs is the CPU time of the thread that fetches and converts it, and its
// time-out leaves room: neither a busy machine nor a sanitizer decides.
TEST(HostileSite, ExpensiveCharactersConvertInLinearTime) {
  constexpr double kAtMost = 8;
  const auto cost = [](const std::string& text) {
    const HostileSite site(
        Answers(Response("200 OK", "Content-Encoding: gzip\r\n", Compressed(text + MiddlePage(), true))));
    const double before = ThreadCpuSeconds();
    const HostileSite::Resolution resolution = site.Resolve(kRoomy);
    const double spent = ThreadCpuSeconds() - before;
    EXPECT_EQ(resolution.link, Text(kFinalLink)) << resolution.middleFailure.value_or("");
    return spent;
  };
  const auto repeated = [](std::string_view character) {
    std::string text;
    text.reserve(32u << 20);
    while (text.size() + character.size() <= (32u << 20) - 4096) text += character;
    return text;
  };
  const double ordinary = cost(repeated("\xE4\xB8\xAD\xE6\x96\x87"));  // 中文
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"32 MiB of emoji in gzip", repeated("\xF0\x9F\x98\x80")},
      {"32 MiB of invalid UTF-8 in gzip", repeated("\xFF")},
  };
  for (const auto& c : cases) {
    const double spent = cost(c.text);
    std::printf("%s: %.3f s of CPU, 32 MiB of Chinese %.3f s\n", c.what, spent, ordinary);
    EXPECT_LT(spent, kAtMost * ordinary) << c.what;
  }
}

// A single-byte charset doubles in CP936: a page within the byte budget may
// not become a text twice the cap. A page is held once as received and once
// converted, never more: resolving grows the process by those two and a few
// MiB of working space (a copy of the body while it grows would be caught).
// AddressSanitizer keeps freed buffers resident for a while to catch their
// use, so the bound is checked in the build without it.
TEST(HostileSite, PagesThatGrowWhenConvertedAreBounded) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kMemoryIsMeasured = false;
#else
  constexpr bool kMemoryIsMeasured = true;
#endif
  constexpr long kWorkingMiB = 8;
  struct Case {
    const char* what;
    const char* charset;
    std::string character;  // repeated to fill the page
    long sentKiB, convertedMiB;
    bool resolves;
  };
  const Case cases[] = {
      {"15 MiB of accents become 30 MiB", "windows-1252", "\xE9", 15 << 10, 30, true},
      // The text stops growing at the 32 MiB cap.
      {"20 MiB of accents would become 40 MiB", "windows-1252", "\xE9", 20 << 10, 32, false},
      // A body that shrinks shows a copy made while it was received, most of
      // all one just under the cap.
      {"32 MiB of emoji become 8 MiB of ?", "utf-8", "\xF0\x9F\x98\x80", (32 << 10) - 64, 8, true},
  };
  // Large blocks mapped and unmapped as in a fresh process: glibc otherwise
  // raises the threshold after the test's own large strings are freed, and
  // the freed space it keeps would blur what resolving takes.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (const Case& c : cases) {
    std::string page;
    page.reserve((static_cast<size_t>(c.sentKiB) << 10) + 1024);
    while (page.size() < static_cast<size_t>(c.sentKiB) << 10) page += c.character;
    HostileSite site(
        Answers(Response("200 OK", std::string("Content-Type: text/html; charset=") + c.charset + "\r\n",
                         page + MiddlePage())));
    std::string().swap(page);
    ResetPeakResident();
    const long before = ResidentMiB();
    EXPECT_EQ(site.Resolve(kRoomy).link, c.resolves ? Text(kFinalLink) : Text()) << c.what;
    if (kMemoryIsMeasured) {
      EXPECT_LE(PeakResidentMiB() - before, (c.sentKiB >> 10) + c.convertedMiB + kWorkingMiB) << c.what;
    }
  }
}

TEST(HostileSite, DoubleByteCharacterHidesTheMarker) {
  // B0 64 is 癫 in CP936. Before "delayURL(" a lone B0 takes the "d" as the
  // second half of that character, so the marker is not there; a second B0
  // pairs with the first and leaves the marker whole.
  struct Case {
    std::string prefix;
    bool resolves;
  };
  const Case cases[] = {{"", true}, {"\xB0", false}, {"a\xB0", false}, {"\xB0\xB0", true}};
  for (const Case& c : cases) {
    RawHttpServer site([&](int socket, const std::string& head) {
      const std::string path = head.substr(4, head.find(' ', 4) - 4);
      std::string body = Marked(1, "/middle");
      if (path == "/middle") body = Marked(2, "/last");
      if (path == "/last") body = c.prefix + Marked(3, kFinalLink) + "\n";
      SendAll(socket, Response("200 OK", "Content-Type: text/html; charset=gbk\r\n", body));
    });
    EXPECT_EQ(ResolveDownloadLink(site.Url("/first")), c.resolves ? Text(kFinalLink) : Text())
        << c.prefix.size() << " prefix bytes";
  }
}

// Headers, trailers and the body count against one budget of 32 MiB. libcurl
// limits the headers itself, and may end endless ones first, but keeps every
// trailer line of a chunked body: without a budget of our own that grows by
// megabytes a second until the time-out. A generous time-out: a limit must
// end the transfer, not the clock.
TEST(HostileSite, ResponsesOverTheByteBudgetAreRefusedWithoutHoldingThem) {
  constexpr const char* kOverBudget = "the response is larger than 32 MiB";
  constexpr std::chrono::milliseconds kGenerous = 20s * kSlowdown;
  const std::vector<HostileCase> cases = {
      {"endless body", EndlessBody(), false, kOverBudget, kGenerous},
      {"a body announced a byte over the cap", EndlessBody((size_t{32} << 20) + 1), false, kOverBudget,
       kGenerous},
      {"endless headers", EndlessHeaderLines("HTTP/1.1 200 OK\r\n"), false, nullptr, kGenerous},
      {"endless trailers", EndlessHeaderLines(Chunked(MiddlePage(), 64) + "0\r\n"), false, kOverBudget,
       kGenerous},
  };
  for (const HostileCase& c : cases) {
    ResetPeakResident();
    const long before = ResidentMiB();
    ExpectOutcomes({c});
    // Each case's own peak: growing the buffer briefly needs a quarter more
    // than the cap, and sanitizers add their own (keeping what earlier cases
    // freed). An unbounded read would go far beyond.
    EXPECT_LT(PeakResidentMiB() - before, 300) << c.what;
  }
}

// Browsers drop a cookie whose name and value pass 4096 bytes and show the
// page; so does the fetch, up to the longest header line libcurl reads at
// all (100 KiB). A longer line cannot be read past: the fetch fails saying
// so, as a failure that lasts (no retry would read it either).
TEST(HostileSite, OverlongCookies) {
  const auto withCookie = [](size_t bytes) {
    return Answers(
        Response("200 OK", "Set-Cookie: big=" + std::string(bytes, 'a') + "; Path=/\r\n", MiddlePage()));
  };
  ExpectOutcomes({
      {"a cookie of 5 KB", withCookie(5000), true},
      {"a cookie of 90 KB", withCookie(90000), true},
      {"a cookie of 200 KB", withCookie(200000), false, "a response header line is longer than 100 KiB"},
  });
  RawHttpServer server(withCookie(200000));
  const FetchOutcome outcome = FetchPageWithOutcome(server.Url("/"), WithTimeout(kFetchTimeout));
  EXPECT_TRUE(outcome.failureLasts) << outcome.failure;
}

// Every address that cannot be fetched gives a reason and the empty text,
// and none of them reaches the server, whose port most of them name.
TEST(HostileSite, AddressesThatCannotBeFetched) {
  RawHttpServer server(Answers(Response("200 OK", "", "")));
  const std::string live = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* what;
    std::string address;
  };
  const Case cases[] = {
      {"refused connection", "http://127.0.0.1:" + std::to_string(test_support::ClosedPort()) + "/"},
      {"empty address", ""},
      {"only spaces", "   "},
      {"no scheme", live + "/first"},
      {"unknown scheme", "gopher://" + live + "/"},
      {"file scheme", "file:///etc/passwd"},
      {"port out of range", "http://127.0.0.1:99999/"},
      {"malformed host", "http://[127.0.0.1/"},
      {"CR LF in the address", "http://" + live + "/a\r\nX-Injected: 1"},
      {"LF and a second request in the address", "http://" + live + "/a\nGET /b HTTP/1.1"},
  };
  for (const Case& c : cases) {
    const FetchOutcome outcome = FetchPageWithOutcome(c.address, WithTimeout(10s));
    EXPECT_EQ(outcome.body, "") << c.what;
    EXPECT_NE(outcome.failure, "") << c.what;
    EXPECT_EQ(FetchPage(c.address), "") << c.what;
    EXPECT_EQ(ResolveDownloadLink(c.address), "") << c.what;
  }
  EXPECT_TRUE(server.RequestHeads().empty()) << "nothing may reach the server";
}

}  // namespace
}  // namespace lichuan
