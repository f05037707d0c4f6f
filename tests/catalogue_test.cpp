// The catalogue run against a loopback site: records in input order whatever
// order they finish in, the per-host connection limit, memory bounded by the
// concurrency; and the pieces a run is written with.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "tools/catalogue_escape.h"
#include "tools/catalogue_input.h"
#include "tools/catalogue_run.h"
#include "tools/catalogue_summary.h"

namespace lichuan {
namespace {

using testing::RawHttpServer;
using testing::SendAll;

// The number in a path such as "/soft/12.html".
int PathNumber(const std::string& path) {
  const size_t digits = path.find_first_of("0123456789");
  return digits == std::string::npos ? -1 : std::atoi(path.c_str() + digits);
}

std::string Marked(int hop, const std::string& link) {
  const HopMarkers& markers = kHopMarkers[hop - 1];
  return "<html>" + std::string(markers.start) + link + std::string(markers.end) + "</html>";
}

// A site of chains /down_N.html -> /soft/N.html -> /dl/N.html, on
// connections kept open as long as the client likes. It counts the
// connections open at once; `delayMs(N)` delays each page of chain N.
class ChainSite {
 public:
  explicit ChainSite(std::function<int(int)> delayMs = [](int) { return 0; })
      : delayMs_(std::move(delayMs)),
        server_([this](int socket, const std::string& head) { Serve(socket, head); }) {}

  std::string Address(int chain) const { return server_.Url("/down_" + std::to_string(chain) + ".html"); }
  int MostOpenAtOnce() const { return mostOpen_; }
  int Connections() const { return connections_; }
  int Requests() const { return requests_; }

 private:
  void Serve(int socket, std::string head) {
    ++connections_;
    const int open = ++open_;
    for (int most = mostOpen_; open > most && !mostOpen_.compare_exchange_weak(most, open);) {
    }
    do {
      ++requests_;
      const std::string path = head.substr(4, head.find(' ', 4) - 4);
      const int chain = PathNumber(path);
      if (!server_.Pause(delayMs_(chain))) break;
      std::string body;
      if (path.rfind("/down_", 0) == 0) body = Marked(1, "/soft/" + std::to_string(chain) + ".html");
      if (path.rfind("/soft/", 0) == 0) body = Marked(2, "/dl/" + std::to_string(chain) + ".html");
      if (path.rfind("/dl/", 0) == 0)
        body = Marked(3, "http://127.0.0.1/files/" + std::to_string(chain) + ".zip");
      const std::string response =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      if (!SendAll(socket, response)) break;
    } while (NextHead(socket, head));
    --open_;
  }

  // The next request on a kept connection; false when the client closes it.
  bool NextHead(int socket, std::string& head) const {
    head.clear();
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (server_.Stopping()) return false;
      pollfd waiting{socket, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  std::function<int(int)> delayMs_;
  std::atomic<int> open_{0}, mostOpen_{0}, connections_{0}, requests_{0};
  RawHttpServer server_;
};

std::vector<AddressRecord> RunAll(std::vector<std::string> addresses, const CatalogueSettings& settings) {
  std::vector<AddressRecord> records;
  ArgumentAddresses arguments(std::move(addresses));
  CatalogueHandlers handlers;
  handlers.write = [&](const AddressRecord& record) { records.push_back(record); };
  RunCatalogue(arguments, settings, handlers);
  return records;
}

CatalogueSettings Settings(int jobs, int perHost) {
  CatalogueSettings settings;
  settings.jobs = jobs;
  settings.perHost = perHost;
  settings.fetch.timeout = std::chrono::seconds(10);
  return settings;
}

TEST(CatalogueRun, RecordsComeInInputOrderWhenLaterAddressesFinishFirst) {
  constexpr int kChains = 24;
  // The first addresses are the slowest: they finish last.
  ChainSite site([](int chain) { return (kChains - chain) * 3; });
  std::vector<std::string> addresses;
  for (int chain = 0; chain < kChains; ++chain) addresses.push_back(site.Address(chain));
  addresses.insert(addresses.begin() + 5, "not an address");
  const std::vector<AddressRecord> records = RunAll(addresses, Settings(8, 8));
  ASSERT_EQ(records.size(), addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    EXPECT_EQ(records[i].number, i + 1);
    EXPECT_EQ(records[i].typed, addresses[i]);
    if (i == 5) {
      EXPECT_EQ(FailureText(records[i]), "hop 1: fetch failed: malformed address: Bad scheme");
    } else {
      EXPECT_EQ(records[i].download,
                "http://127.0.0.1/files/" +
                    std::to_string(PathNumber(addresses[i].substr(addresses[i].rfind('_')))) + ".zip");
    }
  }
}

TEST(CatalogueRun, NeverMoreConnectionsToOneHostThanAllowed) {
  struct Case {
    const char* what;
    int jobs, perHost;
  } const cases[] = {
      {"more workers than connections: fetches go through the host's lane", 8, 2},
      {"one connection", 4, 1},
      {"no more workers than connections: each fetches on its own", 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChainSite site([](int) { return 5; });
    std::vector<std::string> addresses;
    for (int chain = 0; chain < 40; ++chain) addresses.push_back(site.Address(chain));
    const std::vector<AddressRecord> records = RunAll(addresses, Settings(c.jobs, c.perHost));
    ASSERT_EQ(records.size(), addresses.size());
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](auto& r) { return r.Resolved(); }));
    EXPECT_EQ(site.Requests(), 120);
    EXPECT_EQ(site.MostOpenAtOnce(), std::min(c.jobs, c.perHost)) << "connections open at once";
    // Connections are kept and reused, not opened per page.
    EXPECT_LE(site.Connections(), 2 * std::min(c.jobs, c.perHost));
  }
}

// Counts how far the run has read its input.
class CountingSource : public AddressSource {
 public:
  CountingSource(std::vector<std::string> addresses, const std::vector<AddressRecord>& written)
      : inner_(std::move(addresses)), written_(written) {}
  bool Next(CatalogueAddress& next) override {
    ++read_;
    if (written_.empty()) readBeforeFirstWritten_ = read_;
    return inner_.Next(next);
  }
  std::optional<size_t> Total() const override { return std::nullopt; }
  size_t readBeforeFirstWritten_ = 0;

 private:
  ArgumentAddresses inner_;
  const std::vector<AddressRecord>& written_;
  size_t read_ = 0;
};

TEST(CatalogueRun, ReadsNoFurtherAheadOfASlowAddressThanItsWindow) {
  ChainSite site([](int chain) { return chain == 0 ? 300 : 0; });
  std::vector<std::string> addresses;
  for (int chain = 0; chain < 200; ++chain) addresses.push_back(site.Address(chain));
  std::vector<AddressRecord> records;
  CountingSource source(addresses, records);
  CatalogueSettings settings = Settings(4, 4);
  settings.reorderWindow = 16;
  CatalogueHandlers handlers;
  handlers.write = [&](const AddressRecord& record) { records.push_back(record); };
  RunCatalogue(source, settings, handlers);
  ASSERT_EQ(records.size(), addresses.size());
  // The window and the workers waiting at its edge.
  EXPECT_LE(source.readBeforeFirstWritten_, 16u + 4u);
  EXPECT_GE(source.readBeforeFirstWritten_, 16u);
}

TEST(CatalogueSummary, GroupsByHopAndReasonWithNumbersInFetchFailuresMasked) {
  const auto record = [](int hop, std::string reason) {
    AddressRecord r;
    r.failedHop = hop;
    r.reason = std::move(reason);
    return r;
  };
  CatalogueSummary summary;
  summary.Add(record(2, "end marker missing"));
  summary.Add(
      record(1, "fetch failed: Failed to connect to 127.0.0.1 port 4021 after 0 ms: Couldn't connect"));
  summary.Add(
      record(1, "fetch failed: Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  summary.Add(
      record(3, "fetch failed: Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  summary.Add(record(0, "the line is longer than 64 KiB"));
  summary.Add(record(2, "end marker missing"));
  summary.Add(record(2, "start marker missing"));
  summary.Add(AddressRecord{});
  EXPECT_EQ(summary.Report(),
            "1 resolved, 7 failed\n"
            "  hop 1: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 2\n"
            "  hop 2: end marker missing: 2\n"
            "  hop 2: start marker missing: 1\n"
            "  hop 3: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 1\n"
            "  input: the line is longer than 64 KiB: 1\n");
}

TEST(CatalogueEscape, ControlCharactersNeverPassRaw) {
  struct Case {
    const char* what;
    std::string in, escaped, json;
  } const cases[] = {
      {"plain", "http://a/下载", "http://a/下载", "\"http://a/下载\""},
      {"C0 and DEL", "a\x1b[31m\r\n\t\x07\x7f", "a\\x1b[31m\\r\\n\\t\\x07\\x7f",
       "\"a\\u001b[31m\\r\\n\\t\\u0007\\u007f\""},
      {"C1 (CSI) as UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\u009b2J", "\"a\\u009b2J\""},
      {"backslash and quote", "a\\b\"c", "a\\\\b\"c", "\"a\\\\b\\\"c\""},
      {"not UTF-8", "a\xff\xc3", "a\\xff\\xc3", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate encoded", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeControls(c.in), c.escaped);
    EXPECT_EQ(JsonString(c.in), c.json);
  }
  EXPECT_EQ(EscapeControls("下载abc", 4), "下...");
}

TEST(CatalogueInput, LinesAreReadOneAtATimeAndCheckedEach) {
  std::string text = "# comment\n\n   \nhttp://a/1\r\nhttp://a/\x1b\n";
  text += "http://a/" + std::string(200000, 'x') + "\n";
  text += "http://a/\xF0\x9F\x98\x80\nhttp://a/last";
  std::FILE* file = fmemopen(text.data(), text.size(), "rb");
  ASSERT_NE(file, nullptr);
  LineAddresses lines(file);
  std::vector<CatalogueAddress> read;
  for (CatalogueAddress next; lines.Next(next);) read.push_back(next);
  std::fclose(file);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0].typed, "http://a/1");
  EXPECT_EQ(read[0].problem, "");
  EXPECT_EQ(read[1].problem, "the address holds a control character");
  EXPECT_EQ(read[2].problem, "the line is longer than 64 KiB");
  EXPECT_EQ(read[2].typed.size(), 64u);
  EXPECT_EQ(read[3].problem, "the address holds a character the code page cannot hold, or is not UTF-8");
  EXPECT_EQ(read[4].typed, "http://a/last");
}

}  // namespace
}  // namespace lichuan
