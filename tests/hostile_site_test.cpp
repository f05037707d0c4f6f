// A site that misbehaves in every way we could think of, each misbehaviour
// placed on the middle page of a resolver chain: the first page is sound and
// links to it, and a sound middle page would link on to a sound last page.
// Each case pins the outcome (the link, or the empty text) and a time bound.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include "testing/compression.h"
#include "testing/fetch_options.h"
#include "testing/raw_http_server.h"
#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

using test_support::Compressed;
using test_support::RawHttpServer;
using test_support::Response;
using test_support::SendAll;
using test_support::WithTimeout;

constexpr std::string_view kFinalLink = "http://files.example/ok.zip";
constexpr auto kFetchTimeout = std::chrono::seconds(2);

Text Marked(int hop, std::string_view link) {
  return ConcatText({kHopMarkers[hop - 1].start, link, kHopMarkers[hop - 1].end});
}

// The sound middle page, padded like a real page.
std::string MiddlePage() {
  return "<html><body>" + std::string(400, ' ') + Marked(2, "/last") + ">go</a></li></body></html>";
}

using Behaviour = std::function<void(int socket, const std::string& head, const RawHttpServer& server)>;

Behaviour Send(std::string response) {
  return [response](int socket, const std::string&, const RawHttpServer&) { SendAll(socket, response); };
}

Behaviour Redirects(int count, bool loop) {
  // /middle redirects to /middle/r1, ... /middle/rN, then to the sound page.
  return [count, loop](int socket, const std::string& head, const RawHttpServer&) {
    const size_t at = head.find("/r");
    const int step = at == std::string::npos || at > head.find(" HTTP/") ? 0 : std::stoi(head.substr(at + 2));
    const std::string target = "/middle/r" + std::to_string(loop ? (step == 1 ? 2 : 1) : step + 1);
    if (!loop && step == count) {
      SendAll(socket, Response("200 OK", "", MiddlePage()));
      return;
    }
    SendAll(socket, Response("302 Found", "Location: " + target + "\r\n", ""));
  };
}

struct HostileCase {
  const char* what;
  Behaviour middle;
  bool resolves;
};

// One loopback site: /first (sound) -> /middle (the case) -> /last (sound).
class HostileSite {
 public:
  explicit HostileSite(Behaviour middle)
      : server_([this, middle](int socket, const std::string& head) {
          const std::string path = head.substr(4, head.find(' ', 4) - 4);
          if (path == "/first") {
            SendAll(socket, Response("200 OK", "", Marked(1, "/middle")));
          } else if (path == "/last") {
            SendAll(socket, Response("200 OK", "", "<script>" + Marked(3, kFinalLink) + "\n</script>"));
          } else {
            middle(socket, head, server_);
          }
        }) {}

  Text Resolve(double* seconds) {
    const auto started = std::chrono::steady_clock::now();
    const Text link = ResolveDownloadLink(server_.Url("/first"), [](const Text& address) {
      return FetchPageWithOutcome(address, WithTimeout(kFetchTimeout));
    });
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return link;
  }

  const RawHttpServer& server() const { return server_; }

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
    double seconds = 0;
    const Text link = site.Resolve(&seconds);
    EXPECT_EQ(link, c.resolves ? Text(kFinalLink) : Text()) << c.what;
    // Three fetches, each bounded by the time-out, with room for slow machines.
    EXPECT_LT(seconds, 3 * 2.0 + 5) << c.what;
  }
}

TEST(HostileSite, BrokenConnections) {
  const std::string page = MiddlePage();
  ExpectOutcomes({
      {"accepts and never answers",
       [](int, const std::string&, const RawHttpServer& server) {
         while (server.Pause(50)) {
         }
       },
       false},
      {"headers then stalls",
       [](int socket, const std::string&, const RawHttpServer& server) {
         SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html>");
         while (server.Pause(50)) {
         }
       },
       false},
      {"drips the body a byte at a time",
       [page](int socket, const std::string&, const RawHttpServer& server) {
         const std::string response = Response("200 OK", "", page);
         for (const char c : response)
           if (!SendAll(socket, std::string_view(&c, 1)) || !server.Pause(1)) return;
       },
       true},
      {"resets in the middle of the body",
       [page](int socket, const std::string&, const RawHttpServer&) {
         const std::string response = Response("200 OK", "", page + std::string(100000, ' '));
         SendAll(socket, std::string_view(response).substr(0, response.size() / 2));
         linger reset{1, 0};
         setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
       },
       false},
      {"HTTP/1.0 body ended by closing", Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page),
       true},
      {"chunked body", Send(Chunked(page, 7) + "0\r\n\r\n"), true},
      {"chunked body with trailers", Send(Chunked(page, 7) + "0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n"),
       true},
  });
}

TEST(HostileSite, RedirectsAndStatuses) {
  ExpectOutcomes({
      {"redirect loop", Redirects(0, true), false},
      {"ten redirects", Redirects(10, false), true},
      {"eleven redirects", Redirects(11, false), false},
      {"404 whose body holds the markers", Send(Response("404 Not Found", "", MiddlePage())), true},
      {"500 whose body holds the markers", Send(Response("500 Internal Server Error", "", MiddlePage())),
       true},
  });

  // A redirect to a different loopback port is followed.
  RawHttpServer other(
      [](int socket, const std::string&) { SendAll(socket, Response("200 OK", "", MiddlePage())); });
  ExpectOutcomes(
      {{"redirect to another port",
        Send(Response("301 Moved Permanently", "Location: " + other.Url("/elsewhere") + "\r\n", "")), true}});
}

TEST(HostileSite, OddBodies) {
  const std::string page = MiddlePage();
  // 中文 in CP936: the markers survive any decoding, the Chinese does not have to.
  const std::string gbkPage = "<p>\xD6\xD0\xCE\xC4</p>" + page;
  ExpectOutcomes({
      {"empty body", Send(Response("200 OK", "", "")), false},
      {"only whitespace", Send(Response("200 OK", "", " \r\n\t \n")), false},
      {"corrupt gzip", Send(Response("200 OK", "Content-Encoding: gzip\r\n", "\x1F\x8B garbage")), false},
      {"GBK labelled UTF-8", Send(Response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", gbkPage)),
       true},
      {"NUL before the markers", Send(Response("200 OK", "", std::string("x\0", 2) + page)), false},
      // UTF-7 would let a page spell its quotes as +ACI-; it is no web encoding.
      {"markers only in UTF-7",
       Send(Response("200 OK", "Content-Type: text/html; charset=utf-7\r\n",
                     "<li class=+ACI-xzdz_6+ACI-><a href=+ACI-/last+ACI- id=+ACI-downfile+ACI->")),
       false},
  });
}

// Every input byte costs the conversion a few nanoseconds, whatever it is:
// 32 MiB of characters GBK cannot hold, sent as 32 KiB of gzip, convert in
// well under the time-out (iconv's error path took a minute a page).
TEST(HostileSite, ExpensiveCharactersConvertInLinearTime) {
  std::string emoji;
  for (size_t i = 0; i < (8u << 20) - 1024; ++i) emoji += "\xF0\x9F\x98\x80";
  const std::string page = emoji + MiddlePage();
  const std::string invalid = std::string((32u << 20) - 4096, '\xFF') + MiddlePage();
  ExpectOutcomes({
      {"32 MiB of emoji in gzip",
       Send(Response("200 OK", "Content-Encoding: gzip\r\n", Compressed(page, true))), true},
      {"32 MiB of invalid UTF-8 in gzip",
       Send(Response("200 OK", "Content-Encoding: gzip\r\n", Compressed(invalid, true))), true},
  });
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
        Send(Response("200 OK", std::string("Content-Type: text/html; charset=") + c.charset + "\r\n",
                      page + MiddlePage())));
    std::string().swap(page);
    ResetPeakResident();
    const long before = ResidentMiB();
    double seconds = 0;
    EXPECT_EQ(site.Resolve(&seconds), c.resolves ? Text(kFinalLink) : Text()) << c.what;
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

TEST(HostileSite, BodyOverTheCapIsRefusedWithoutHoldingIt) {
  ExpectOutcomes({{"endless body",
                   [](int socket, const std::string&, const RawHttpServer& server) {
                     SendAll(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                     const std::string block(1 << 16, 'x');
                     while (!server.Stopping() && SendAll(socket, block)) {
                     }
                   },
                   false}});
  // The cap is 32 MiB; growing the buffer briefly needs a quarter more, and
  // sanitizers add their own. An unbounded read would go far beyond.
  EXPECT_LT(PeakResidentMiB(), 300);
}

// libcurl limits each header line but keeps every trailer line of a chunked
// body: without a budget of our own that grows by megabytes a second until
// the time-out. Headers and trailers count against the page's byte budget.
TEST(HostileSite, EndlessHeadersAndTrailersAreRefusedWithoutHoldingThem) {
  const auto endless = [](std::string head) {
    return [head](int socket, const std::string&, const RawHttpServer& server) {
      if (!SendAll(socket, head)) return;
      std::string lines;
      for (int i = 0; i < 1000; ++i)
        lines += "X-Padding-" + std::to_string(i) + ": " + std::string(60, 'p') + "\r\n";
      while (!server.Stopping() && SendAll(socket, lines)) {
      }
    };
  };
  const std::vector<HostileCase> cases = {
      {"endless trailers", endless(Chunked(MiddlePage(), 64) + "0\r\n"), false},
      {"endless headers", endless("HTTP/1.1 200 OK\r\n"), false},
  };
  for (const HostileCase& c : cases) {
    HostileSite site(c.middle);
    const auto started = std::chrono::steady_clock::now();
    // A generous time-out: the byte budget must end the transfer, not the clock.
    const Text link = ResolveDownloadLink(site.server().Url("/first"), [](const Text& address) {
      return FetchPageWithOutcome(address, WithTimeout(std::chrono::seconds(20)));
    });
    EXPECT_EQ(link, "") << c.what;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 15)
        << c.what;
  }
  EXPECT_LT(PeakResidentMiB(), 300);
}

TEST(HostileSite, AddressesThatCannotBeFetched) {
  std::vector<std::string> seen;
  RawHttpServer server([&](int socket, const std::string&) { SendAll(socket, Response("200 OK", "", "")); });
  const std::string port = std::to_string(server.port());
  const Text addresses[] = {
      "",
      "   ",
      "127.0.0.1:" + port + "/first",
      "gopher://127.0.0.1:" + port + "/",
      "http://127.0.0.1:99999/",
      "http://127.0.0.1:" + port + "/a\r\nX-Injected: 1",
      "http://127.0.0.1:" + port + "/a\nGET /b HTTP/1.1",
  };
  for (const Text& address : addresses) EXPECT_EQ(ResolveDownloadLink(address), "") << address;
  EXPECT_TRUE(server.RequestHeads().empty()) << "nothing may reach the server";
}

TEST(HostileSite, SpacesAndQuotesStayInsideTheRequestLine) {
  RawHttpServer server([](int socket, const std::string&) { SendAll(socket, Response("200 OK", "", "")); });
  EXPECT_EQ(ResolveDownloadLink(server.Url("/down 1.html?q=\"x\"&y='z'")), "");
  const std::vector<std::string> heads = server.RequestHeads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET /down%201.html?q=%22x%22&y=%27z%27 HTTP/1.1");
}

}  // namespace
}  // namespace lichuan
