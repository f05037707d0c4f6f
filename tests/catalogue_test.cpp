// The catalogue run against loopback sites: records in input order whatever
// order they finish in, the per-host limit, a host that never answers,
// stopping, retries; and the pieces a run is made of. A page that must be
// slow is held by the server until the test lets it go: no test depends on
// how fast the machine is.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/failure_wording.h"
#include "catalogue/fetch.h"
#include "catalogue/input.h"
#include "catalogue/near_match.h"
#include "catalogue/page_archive.h"
#include "catalogue/reports.h"
#include "catalogue/run.h"
#include "catalogue/schedule.h"
#include "catalogue/summary.h"
#include "demo/demo_pages.h"
#include "demo/marked_link.h"
#include "driver/console/progress.h"
#include "tests/support/misbehaving_servers.h"
#include "tests/support/raw_http_server.h"
#include "text/utf8.h"

namespace lichuan {
namespace {

const FetchOptions kDefaultFetch;

using namespace std::chrono_literals;
using test_support::Answers;
using test_support::ClosedPort;
using test_support::RawHttpServer;
using test_support::RedirectLoop;
using test_support::Response;
using test_support::SendAll;

// Polls `condition` until it holds or `limit` passes; whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Holds requests until opened; a server that stops lets them go too.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass(const RawHttpServer& server) {
    std::unique_lock lock(mutex_);
    while (!open_ && !server.Stopping()) opened_.wait_for(lock, 20ms);
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The number in a path such as "/soft/12.html".
int PathNumber(const std::string& path) {
  const size_t digits = path.find_first_of("0123456789");
  return digits == std::string::npos ? -1 : std::atoi(path.c_str() + digits);
}

// A page of nothing but hop `hop`'s marked link.
std::string MarkedPage(int hop, const std::string& link) {
  return "<html>" + demo::Marked(hop, link) + "</html>";
}

// A site of chains /down_N.html -> /soft/N.html -> /dl/N.html, on
// connections kept open as long as the client likes. It counts requests and
// the connections open at once; the first page of each chain for which
// `held(N)` is true waits until Release().
class ChainSite {
 public:
  explicit ChainSite(std::function<bool(int)> held = [](int) { return false; })
      : held_(std::move(held)),
        server_([this](int socket, const std::string& head) { Serve(socket, head); }) {}

  std::string Address(int chain) const { return server_.Url("/down_" + std::to_string(chain) + ".html"); }
  int MostOpenAtOnce() const { return mostOpen_; }
  int OpenNow() const { return open_; }
  int Connections() const { return connections_; }
  int Requests() const { return requests_; }
  int Served() const { return served_; }
  void Release() { gate_.Open(); }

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
      std::string body;
      if (path.rfind("/down_", 0) == 0) {
        if (held_(chain)) gate_.Pass(server_);
        body = MarkedPage(1, "/soft/" + std::to_string(chain) + ".html");
      }
      if (path.rfind("/soft/", 0) == 0) body = MarkedPage(2, "/dl/" + std::to_string(chain) + ".html");
      if (path.rfind("/dl/", 0) == 0)
        body = MarkedPage(3, "http://127.0.0.1/files/" + std::to_string(chain) + ".zip");
      const std::string response =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body;
      if (server_.Stopping() || !SendAll(socket, response)) break;
      ++served_;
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

  std::function<bool(int)> held_;
  Gate gate_;
  std::atomic<int> open_{0}, mostOpen_{0}, connections_{0}, requests_{0}, served_{0};
  RawHttpServer server_;
};

std::vector<std::string> Addresses(const ChainSite& site, int chains) {
  std::vector<std::string> addresses;
  for (int chain = 0; chain < chains; ++chain) addresses.push_back(site.Address(chain));
  return addresses;
}

CatalogueSettings Settings(int jobs, int perHost) {
  CatalogueSettings settings;
  settings.jobs = jobs;
  settings.perHost = perHost;
  settings.fetch.timeout = std::chrono::seconds(60);
  return settings;
}

// A run on a thread of its own, so that the test can watch it and stop it.
class BackgroundRun {
 public:
  BackgroundRun(AddressSource& source, const CatalogueSettings& settings,
                std::function<bool(const AddressRecord&)> write = nullptr)
      : run_(source, settings) {
    handlers_.write = [this, write](const AddressRecord& record) {
      std::lock_guard lock(mutex_);
      records_.push_back(record);
      return write ? write(record) : true;
    };
    thread_ = std::thread([this] { end_ = run_.Run(handlers_); });
  }
  ~BackgroundRun() {
    if (thread_.joinable()) thread_.join();
  }
  size_t Written() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  void Stop() { run_.Stop(); }
  // Waits for the run to end.
  CatalogueEnd End() {
    thread_.join();
    return end_;
  }
  const std::vector<AddressRecord>& Records() const { return records_; }

 private:
  CatalogueRun run_;
  CatalogueHandlers handlers_;
  std::mutex mutex_;
  std::vector<AddressRecord> records_;
  CatalogueEnd end_;
  std::thread thread_;
};

std::vector<AddressRecord> RunAll(std::vector<std::string> addresses, const CatalogueSettings& settings) {
  ArgumentAddresses arguments(std::move(addresses));
  BackgroundRun run(arguments, settings);
  run.End();
  return run.Records();
}

std::string ExpectedDownload(int chain) { return "http://127.0.0.1/files/" + std::to_string(chain) + ".zip"; }

TEST(CatalogueRun, RecordsComeInInputOrderWhenLaterAddressesFinishFirst) {
  constexpr int kChains = 24;
  // The first five are held until every other one has been served whole.
  ChainSite site([](int chain) { return chain < 5; });
  std::vector<std::string> addresses = Addresses(site, kChains);
  addresses.insert(addresses.begin() + 5, "not an address");
  ArgumentAddresses arguments(addresses);
  BackgroundRun run(arguments, Settings(8, 8));
  EXPECT_TRUE(Eventually([&] { return site.Served() == 3 * (kChains - 5); }));
  EXPECT_EQ(run.Written(), 0u);
  site.Release();
  run.End();
  const std::vector<AddressRecord>& records = run.Records();
  ASSERT_EQ(records.size(), addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    EXPECT_EQ(records[i].number, i + 1);
    EXPECT_EQ(records[i].typed, addresses[i]);
    if (i == 5)
      EXPECT_EQ(FailureWording::Record(records[i]), "input: not an http or https address");
    else
      EXPECT_EQ(records[i].download,
                ExpectedDownload(PathNumber(addresses[i].substr(addresses[i].rfind('_')))));
  }
}

TEST(CatalogueRun, NeverMoreConnectionsToOneHostThanAllowed) {
  struct Case {
    const char* what;
    int jobs, perHost;
  } const cases[] = {
      {"more workers than connections", 8, 2},
      {"one connection", 4, 1},
      {"no more workers than connections", 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChainSite site;
    const std::vector<AddressRecord> records = RunAll(Addresses(site, 40), Settings(c.jobs, c.perHost));
    ASSERT_EQ(records.size(), 40u);
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](auto& r) { return r.Resolved(); }));
    EXPECT_EQ(site.Requests(), 120);
    EXPECT_LE(site.MostOpenAtOnce(), std::min(c.jobs, c.perHost)) << "connections open at once";
    // Connections are kept and reused, not opened per page.
    EXPECT_LE(site.Connections(), std::min(c.jobs, c.perHost));
  }
}

TEST(CatalogueRun, AHostThatNeverAnswersHoldsUpNoOther) {
  ChainSite good;
  Gate answer;
  RawHttpServer hanging([&](int socket, const std::string&) {
    answer.Pass(hanging);
    SendAll(socket, Response("503 Service Unavailable", "", "later"));
  });
  // One address in five is on the host that does not answer.
  std::vector<std::string> addresses;
  for (int chain = 0; chain < 40; ++chain) {
    addresses.push_back(good.Address(chain));
    if (chain % 4 == 3) addresses.push_back(hanging.Url("/down_" + std::to_string(chain) + ".html"));
  }
  ArgumentAddresses arguments(addresses);
  CatalogueSettings settings = Settings(4, 2);
  BackgroundRun run(arguments, settings);
  // Every good address is resolved while the other host holds two workers.
  EXPECT_TRUE(Eventually([&] { return good.Served() == 120; }, 20s))
      << good.Served() << " of 120 pages served";
  EXPECT_LE(hanging.RequestHeads().size(), 2u) << "requests the hanging host holds";
  answer.Open();
  run.End();
  ASSERT_EQ(run.Records().size(), addresses.size());
  const std::string goodOrigin = good.Address(0).substr(0, good.Address(0).find("/down_"));
  for (const AddressRecord& record : run.Records()) {
    if (record.typed.starts_with(goodOrigin))
      EXPECT_TRUE(record.Resolved()) << record.typed;
    else
      EXPECT_EQ(FailureWording::Record(record), "hop 1: start marker missing on an HTTP 503 page");
  }
}

// Time spent waiting for a connection to a busy host is not charged to a
// request: eight resolutions whose second hop is on one host answering in
// a second, two connections to it, a three-second time-out. Each request
// has its three seconds from when it is sent, however long it queued.
TEST(CatalogueRun, WaitingForAConnectionIsNotChargedToTheTimeOut) {
  constexpr int kChains = 8;
  RawHttpServer slow([&](int socket, const std::string& head) {
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    const int chain = PathNumber(path);
    const bool second = path.rfind("/soft/", 0) == 0;
    if (second && !slow.Pause(1000)) return;
    SendAll(socket, Response("200 OK", "Content-Type: text/html; charset=gbk\r\n",
                             second ? MarkedPage(2, slow.Url("/dl/" + std::to_string(chain) + ".html"))
                                    : MarkedPage(3, ExpectedDownload(chain))));
  });
  // Each first hop on a host of its own, so that all eight start at once.
  std::vector<std::unique_ptr<RawHttpServer>> firsts;
  std::vector<std::string> addresses;
  for (int chain = 0; chain < kChains; ++chain) {
    const std::string next = slow.Url("/soft/" + std::to_string(chain) + ".html");
    firsts.push_back(std::make_unique<RawHttpServer>(Answers(Response("200 OK", "", MarkedPage(1, next)))));
    addresses.push_back(firsts.back()->Url("/down_" + std::to_string(chain) + ".html"));
  }
  CatalogueSettings settings = Settings(kChains, 2);
  settings.fetch.timeout = 3s;
  settings.retry.retries = 2;
  const std::vector<AddressRecord> records = RunAll(addresses, settings);
  ASSERT_EQ(records.size(), static_cast<size_t>(kChains));
  for (const AddressRecord& record : records)
    EXPECT_TRUE(record.Resolved()) << FailureWording::Record(record);
  const auto heads = slow.RequestHeads();
  EXPECT_EQ(std::count_if(heads.begin(), heads.end(),
                          [](const std::string& h) { return h.find("/soft/") != std::string::npos; }),
            kChains)
      << "second-hop requests: none timed out and was sent again";
}

// The progress line is cut to the terminal's width in display columns.
TEST(CatalogueProgress, FitColumnsCountsDisplayColumns) {
  struct Case {
    std::string text;
    size_t columns;
    std::string fitted;
  };
  const Case cases[] = {
      {"12/40  3.1/s  0 failed", 5, "12/40"},
      {"12/40", 40, "12/40"},
      {"abc", 0, ""},
      {"下载 1.zip", 4, "下载"},
      {"下载 1.zip", 3, "下"},  // half a wide character does not fit
      {"ｆｕｌｌ", 3, "ｆ"},
      {"e\u0301t\u00e9", 2, "e\u0301t"},  // a combining mark takes no column
      {"ab\xE4\xB8", 4, "ab"},            // a character cut short is left out
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
}

// Counts how far the run has read its input.
class CountingSource : public AddressSource {
 public:
  explicit CountingSource(std::vector<std::string> addresses) : inner_(std::move(addresses)) {}
  bool Next(CatalogueAddress& next) override {
    ++read_;
    return inner_.Next(next);
  }
  std::optional<size_t> Total() const override { return std::nullopt; }
  bool Ready() const override { return inner_.Ready(); }
  size_t Read() const { return read_; }

 private:
  ArgumentAddresses inner_;
  std::atomic<size_t> read_{0};
};

TEST(CatalogueRun, ReadsNoFurtherAheadOfASlowAddressThanItsWindow) {
  ChainSite site([](int chain) { return chain == 0; });
  CountingSource source(Addresses(site, 200));
  CatalogueSettings settings = Settings(4, 4);
  settings.reorderWindow = 16;
  BackgroundRun run(source, settings);
  // The 15 addresses after the held one fit in the window: all are resolved.
  EXPECT_TRUE(Eventually([&] { return site.Served() >= 3 * 15; }));
  EXPECT_EQ(site.Served(), 3 * 15);
  EXPECT_EQ(source.Read(), 16u);
  EXPECT_EQ(run.Written(), 0u);
  site.Release();
  run.End();
  ASSERT_EQ(run.Records().size(), 200u);
  EXPECT_EQ(site.Served(), 600);
}

// Long lines reach the bytes allowed before the window of lines is full:
// the reader stops there. Each address of about 60 KB holds at least that
// much, as typed and converted while it waits, as a record once finished.
TEST(CatalogueRun, ReadsNoFurtherAheadOfASlowAddressThanItsBytes) {
  ChainSite site([](int chain) { return chain == 0; });
  std::vector<std::string> addresses = Addresses(site, 200);
  for (std::string& address : addresses) address += "#" + std::string(60000, 'a');
  CountingSource source(addresses);
  CatalogueSettings settings = Settings(4, 4);
  settings.heldBytes = 2u << 20;
  BackgroundRun run(source, settings);
  EXPECT_TRUE(Eventually([&] { return site.Served() >= 3 * 8; }));
  std::this_thread::sleep_for(300ms);
  // 2 MiB hold at most 34 of them, where the window would take all 200.
  EXPECT_LE(source.Read(), (2u << 20) / 60000);
  EXPECT_EQ(site.Served(), 3 * (static_cast<int>(source.Read()) - 1));
  EXPECT_EQ(run.Written(), 0u);
  site.Release();
  run.End();
  ASSERT_EQ(run.Records().size(), 200u);
  for (const AddressRecord& record : run.Records()) EXPECT_TRUE(record.Resolved()) << record.number;
}

// Records printed from the journal hold their line (up to 8 MiB each) while
// they wait for a slow address before them: the bytes allowed bound them too.
TEST(CatalogueRun, ReadsNoFurtherAheadOfASlowAddressThanItsBytesWhenRecordsComeFromTheJournal) {
  ChainSite site([](int chain) { return chain == 0; });
  std::vector<std::string> addresses = Addresses(site, 200);
  CountingSource source(addresses);
  CatalogueSettings settings = Settings(4, 4);
  settings.heldBytes = 2u << 20;
  const std::string first = addresses.front();
  settings.reuse = [first](const CatalogueAddress& input) -> std::optional<AddressRecord> {
    if (input.typed == first) return std::nullopt;
    AddressRecord kept;
    kept.typed = input.typed;
    kept.download = "http://files.example/kept.zip";
    kept.journalJson = "{\"address\":\"" + std::string(60000, 'a') + "\"}";
    return kept;
  };
  BackgroundRun run(source, settings);
  EXPECT_TRUE(Eventually([&] { return site.Requests() >= 1; }));
  std::this_thread::sleep_for(300ms);
  // 2 MiB hold at most 34 lines of 60 KB, where the window would take all 200.
  EXPECT_LE(source.Read(), (2u << 20) / 60000);
  EXPECT_EQ(run.Written(), 0u);
  site.Release();
  run.End();
  ASSERT_EQ(run.Records().size(), 200u);
}

// Memory follows -j, not the catalogue: with every worker held, the reader
// stops once it has an address ready for each, far inside the window.
TEST(CatalogueRun, ReadsAheadOnlyAsFarAsTheWorkersNeed) {
  ChainSite site([](int) { return true; });
  CountingSource source(Addresses(site, 200));
  BackgroundRun run(source, Settings(3, 3));
  EXPECT_TRUE(Eventually([&] { return site.Requests() == 3; }));
  std::this_thread::sleep_for(200ms);  // time to read on, were it going to
  // Three in flight, and at most three more next in line.
  EXPECT_LE(source.Read(), 6u);
  site.Release();
  run.End();
  ASSERT_EQ(run.Records().size(), 200u);
  EXPECT_EQ(site.Served(), 600);
}

TEST(CatalogueRun, StopWritesTheFinishedRecordsUpToTheFirstUnfinishedOne) {
  ChainSite site([](int chain) { return chain == 3; });
  ArgumentAddresses arguments(Addresses(site, 10));
  BackgroundRun run(arguments, Settings(4, 4));
  EXPECT_TRUE(Eventually([&] { return site.Served() == 3 * 9 && run.Written() == 3; }));
  run.Stop();
  const CatalogueEnd end = run.End();
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.written, 3u);
  EXPECT_EQ(end.notDone, 7u);
  ASSERT_EQ(run.Records().size(), 3u);
  for (int chain = 0; chain < 3; ++chain) EXPECT_EQ(run.Records()[chain].download, ExpectedDownload(chain));
}

TEST(CatalogueRun, AFailedWriteStopsTheRunAtOnce) {
  ChainSite site;
  ArgumentAddresses arguments(Addresses(site, 300));
  CatalogueSettings settings = Settings(2, 2);
  settings.reorderWindow = 8;
  BackgroundRun run(arguments, settings, [](const AddressRecord& record) { return record.number < 3; });
  const CatalogueEnd end = run.End();
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.written, 2u);
  // Nothing was read past the window of the record that failed.
  EXPECT_LE(site.Requests(), 3 * (3 + 8 + 2));
}

TEST(CatalogueRun, IdleConnectionsBeyondTheCacheAreClosed) {
  // Both kinds of connections (shared: --per-host below -j; each worker's
  // own), each with libcurl's handle kept and changed every few hosts: every
  // address resolves, its pages come over kept connections, and what stays
  // open is bounded by the workers and the cache.
  constexpr int kJobs = 4;
  constexpr int kHosts = kIdleConnections + 24;
  // A handle given up costs at most a new connection for each transfer in
  // flight, and an address may see two changes; a worker's own connection
  // is now and then not reused (up to 21 of 40 seen on a loaded machine,
  // more the busier it is): at most two connections a host, still far from
  // the three, one a page, that no reuse would cost.
  constexpr int kChanges = kHosts / 3 + 1;
  constexpr int kOwnMissed = kHosts;
  struct Case {
    const char* name;
    int perHost;
    size_t hostsPerHandle;  // 0: as a run has it
    int mostOpen;
    int newConnections;  // beyond one for each host
  };
  for (const Case& c :
       {Case{"shared", 2, 0, kJobs + kIdleConnections, 0},
        Case{"shared, a fresh handle every 3 hosts", 2, 3, kJobs + kIdleConnections, 2 * kChanges * kJobs},
        Case{"own", kJobs, 0, kJobs, kOwnMissed},
        Case{"own, a fresh handle every 3 hosts", kJobs, 3, kJobs, 2 * kChanges * kJobs}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ChainSite>> sites;
    std::vector<std::string> addresses;
    for (int host = 0; host < kHosts; ++host) {
      sites.push_back(std::make_unique<ChainSite>());
      addresses.push_back(sites.back()->Address(host));
    }
    ArgumentAddresses arguments(addresses);
    CatalogueSettings settings = Settings(kJobs, c.perHost);
    settings.hostsPerHandle = c.hostsPerHandle;
    CatalogueRun run(arguments, settings);
    CatalogueHandlers handlers;
    size_t resolved = 0;
    handlers.write = [&](const AddressRecord& record) { return (resolved += record.Resolved()), true; };
    run.Run(handlers);
    EXPECT_EQ(resolved, static_cast<size_t>(kHosts));
    int connections = 0;
    for (const auto& site : sites) connections += site->Connections();
    EXPECT_LE(connections, kHosts + c.newConnections) << "connections for " << 3 * kHosts << " pages";
    const auto open = [&] {
      int sum = 0;
      for (const auto& site : sites) sum += site->OpenNow();
      return sum;
    };
    // While the run is still there with its cache: the workers', and the cache's own.
    EXPECT_TRUE(Eventually([&] { return open() <= c.mostOpen; }, 10s)) << open() << " connections open";
  }
}

TEST(CatalogueRun, EachAddressKeepsItsOwnCookies) {
  // The software page of address N sets the cookie seen_N; the later hops
  // of the same address must send it back, and nothing of another address.
  RawHttpServer site([](int socket, const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    std::string headers = "Content-Type: text/html; charset=gbk\r\n";
    std::string page;
    if (const size_t query = line.find("?n="); query != std::string::npos) {
      headers +=
          "Set-Cookie: seen_" + line.substr(query + 3, line.find(' ', query) - query - 3) + "=1; Path=/\r\n";
      page = demo::SoftwarePage();
    } else if (line.find(demo::kListPagePath) != std::string::npos) {
      page = demo::ListPage();
    } else {
      page = demo::ScriptPage("http://127.0.0.1/files/a.zip");
    }
    SendAll(socket, Response("200 OK", headers, page));
  });
  std::vector<std::string> addresses;
  for (int n = 0; n < 12; ++n)
    addresses.push_back(site.Url(demo::kSoftwarePagePath) + "?n=" + std::to_string(n));
  const std::vector<AddressRecord> records = RunAll(addresses, Settings(4, 4));
  ASSERT_EQ(records.size(), addresses.size());
  for (const AddressRecord& record : records) EXPECT_TRUE(record.Resolved()) << record.reason;
  int laterHops = 0;
  for (const std::string& head : site.RequestHeads()) {
    const size_t at = head.find("\r\nCookie: ");
    const std::string cookies =
        at == std::string::npos ? "" : head.substr(at + 10, head.find("\r\n", at + 2) - at - 10);
    if (head.find("?n=") != std::string::npos) {
      EXPECT_EQ(cookies, "") << "an address began with cookies: " << head;
    } else {
      ++laterHops;
      EXPECT_TRUE(cookies.starts_with("seen_") && cookies.find(';') == std::string::npos)
          << "not exactly the address's own cookie: " << cookies;
    }
  }
  EXPECT_EQ(laterHops, 24);
}

TEST(HostSchedule, StartsTheEarliestAddressWhoseHostHasRoom) {
  HostSchedule schedule(2);
  for (size_t number = 1; number <= 6; ++number) schedule.Add(number, number <= 4 ? "slow" : "quick");
  std::vector<size_t> started;
  for (auto next = schedule.Start(); next; next = schedule.Start()) started.push_back(next->number);
  // Two of the slow host's, then the quick host's past the other two.
  EXPECT_EQ(started, (std::vector<size_t>{1, 2, 5, 6}));
  EXPECT_EQ(schedule.Waiting(), 2u);
  schedule.Finish("quick");
  EXPECT_FALSE(schedule.Start()) << "the quick host has room, but nothing waiting";
  schedule.Finish("slow");
  const auto next = schedule.Start();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 3u);
  EXPECT_EQ(next->host, "slow");
}

// One host, one key, however the address spells it: the per-host limit and
// the rate count each host once, as its connections are shared.
TEST(HostKey, OneKeyPerHostAsConnectionsShareThem) {
  struct Case {
    const char* address;  // CP936
    const char* key;
  } const cases[] = {
      {"http://127.0.0.1", "http://127.0.0.1:80"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1:80"},
      {"http://127.0.0.1:080/a", "http://127.0.0.1:80"},
      {"http://u@127.0.0.1/a", "http://127.0.0.1:80"},
      {"http://u:p@q@127.0.0.1:80/a", "http://127.0.0.1:80"},
      {"HTTP://WWW.Example.COM/a", "http://www.example.com:80"},
      {"http://h.example?q=1", "http://h.example:80"},
      {"http://h.example#top", "http://h.example:80"},
      {"http://h.example\\soft\\1.html", "http://h.example:80"},
      {"http://h.example:8080/a", "http://h.example:8080"},
      {"https://h.example/a", "https://h.example:443"},
      {"https://h.example:443/a", "https://h.example:443"},
      {"http://h.example:443/a", "http://h.example:443"},
      {"http://[::1]/a", "http://[::1]:80"},
      {"http://[::1]:81/a", "http://[::1]:81"},
      {"http://\xd6\xd0\xce\xc4.example/a", "http://xn--fiq228c.example:80"},
      {"http://xn--fiq228c.example/b", "http://xn--fiq228c.example:80"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostKey(c.address), c.key) << c.address;
}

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
CookieFetcher CountingFetch(std::atomic<int>& calls) {
  return [&calls](const Text&, CookieJar*) { return ++calls, FetchOutcome{"page", ""}; };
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
    CatalogueFetcher fetcher(FetchWithCookies(kDefaultFetch), QuickRetries(c.retries));
    const RetriedFetch attempt = fetcher.Fetch(server.Url("/down_1.html"), 1, nullptr);
    EXPECT_EQ(attempt.attempts, c.attempts);
    EXPECT_EQ(served, static_cast<size_t>(c.attempts));
    EXPECT_EQ(!TextBetween(attempt.outcome.body, kHopMarkers[0].start, kHopMarkers[0].end).empty(),
              c.linkFound);
  }
  // A port nothing listens on: refused each time.
  CatalogueFetcher fetcher(FetchWithCookies(kDefaultFetch), QuickRetries(2));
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
    CatalogueFetcher fetcher(FetchWithCookies(kDefaultFetch), QuickRetries(2));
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
  CatalogueFetcher fetcher(FetchWithCookies(kDefaultFetch), QuickRetries(1, 1ms));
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
  CatalogueFetcher fetcher(CountingFetch(calls), AtRate(20));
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
  CatalogueFetcher fetcher(CountingFetch(calls), AtRate(0.01));  // 100 s between requests to one host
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
    CatalogueFetcher fetcher(CountingFetch(calls), AtRate(rate));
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

TEST(NearMatch, ShowsHowNearAChangedTemplateCame) {
  struct Case {
    const char* what;
    std::string page, marker;
    size_t from;
    std::string description;
  } const cases[] = {
      {"an id renamed", "<li><a href=\"/x\" id=\"downlink\" class=\"b\">", "\" id=\"downfile\"", 13,
       "nearest: \"\" id=\"down\" (10 of 15 bytes) at byte offset 15, followed by \"link\" class=\"b\">\""},
      {"letters of another case count", "<TR>\r\n\t\t<td>", "<tr>\r\n\t\t\t\t\t<td>", 0,
       "nearest: \"<TR>\r\n\t\t\" (8 of 15 bytes) at byte offset 0, followed by \"<td>\""},
      {"not even the first byte", "abc", "<tr>", 0, "nearest: none"},
      {"searched from where the link starts", "\"x\" id", "\" id=", 1,
       "nearest: \"\" id\" (4 of 5 bytes) at byte offset 2, followed by \"\""},
      {"what follows ends on a whole character", "delayURL(\"" + std::string(79, 'a') + "\xD6\xD0",
       "delayURL(\"x", 0,
       "nearest: \"delayURL(\"\" (10 of 11 bytes) at byte offset 0, followed by \"" + std::string(79, 'a') +
           "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DescribeNearMatch(FindNearMatch(c.page, c.marker, c.from), c.marker), c.description);
  }
}

AddressRecord Failed(int hop, std::string fetchFailure, CutResult result = CutResult::LinkFound,
                     long status = 200) {
  AddressRecord record;
  record.failedHop = hop;
  HopRecord last;
  last.hop = hop;
  last.fetchFailure = std::move(fetchFailure);
  last.result = result;
  last.status = last.fetchFailure.empty() ? status : 0;
  last.nearMatch = last.fetchFailure.empty() && status < 400 ? "nearest: none" : "";
  record.hops.push_back(last);
  record.reason = FailureWording::Hop(last);
  return record;
}

TEST(CatalogueSummary, GroupsByHopAndReasonApartFromHttpErrorPages) {
  CatalogueSummary summary;
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing));
  summary.Add(Failed(1, "Failed to connect to 127.0.0.1 port 4021 after 0 ms: Couldn't connect"));
  summary.Add(Failed(1, "Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  summary.Add(Failed(3, "Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  AddressRecord refused;
  refused.reason = "the line is longer than 64 KiB";
  summary.Add(refused);
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing));
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing, 503));
  summary.Add(Failed(2, "", CutResult::StartMarkerMissing));
  summary.Add(AddressRecord{});
  EXPECT_EQ(summary.Report(),
            "1 resolved, 8 failed\n"
            "  hop 1: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 2\n"
            "  hop 2: end marker missing: 2\n"
            "  hop 2: end marker missing on an HTTP 503 page: 1\n"
            "  hop 2: start marker missing: 1\n"
            "  hop 3: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 1\n"
            "  input: the line is longer than 64 KiB: 1\n");
  EXPECT_EQ(summary.Report(StoppedEarly{5}).substr(0, 34), "1 resolved, 8 failed, 5 not done\n ");
  EXPECT_EQ(FailureWording::Record(Failed(2, "", CutResult::EndMarkerMissing, 503)),
            "hop 2: end marker missing on an HTTP 503 page");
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

// Characters that reorder or break the text around them without showing
// themselves are escaped like control characters: "invoice\u202epiz.exe"
// shown raw reads as "invoiceexe.zip". Their neighbours pass as they are.
TEST(CatalogueEscape, DirectionControlsAndSeparatorsNeverPassRaw) {
  const struct {
    char32_t character;
    bool escaped;
  } cases[] = {
      {0x200D, false}, {0x200E, true}, {0x200F, true},  {0x2010, false}, {0x2027, false},
      {0x2028, true},  {0x2029, true}, {0x202A, true},  {0x202B, true},  {0x202C, true},
      {0x202D, true},  {0x202E, true}, {0x202F, false}, {0x2065, false}, {0x2066, true},
      {0x2067, true},  {0x2068, true}, {0x2069, true},  {0x206A, false},
  };
  for (const auto& c : cases) {
    std::string character;
    AppendUtf8(c.character, character);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c.character));
    const std::string shown = c.escaped ? escape : character;
    SCOPED_TRACE(escape);
    EXPECT_EQ(EscapeControls("invoice" + character + "piz.exe"), "invoice" + shown + "piz.exe");
    EXPECT_EQ(JsonString("invoice" + character + "piz.exe"), "\"invoice" + shown + "piz.exe\"");
  }
  // Every output that shows a name: the tab-separated record (addresses,
  // reason, file type and name), the Markdown report and the hop lines
  // --trace prints escaped.
  AddressRecord record;
  record.typed = "http://a/\u2066x";
  record.download = "http://f/\u202e.zip";
  record.reason = "file: HTTP 404";
  record.file.emplace();
  record.file->name = "invoice\u202epiz.exe", record.file->type = "application/\u2028zip";
  EXPECT_EQ(TabSeparatedRecord(record, true),
            "http://a/\\u2066x\thttp://f/\\u202e.zip\tfile: HTTP "
            "404\t\tapplication/\\u2028zip\tinvoice\\u202epiz.exe");
  EXPECT_EQ(MarkdownCode("invoice\u202epiz.exe"), "`invoice\\u202epiz.exe`");
  HopRecord hop;
  hop.hop = 3, hop.address = "http://a/\u2067", hop.link = "http://f/\u2029";
  EXPECT_EQ(EscapeControls(HopLine(hop)), "hop 3: http://a/\\u2067 (0 bytes): link http://f/\\u2029");
}

// A pipe whose write end the test holds.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (const int end : ends)
      if (end >= 0) close(end);
  }
  void Write(std::string_view bytes) {
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    close(ends[1]);
    ends[1] = -1;
  }
};

std::unique_ptr<InputStream> ReadEnd(Pipe& pipe) {
  const std::string path = "/dev/fd/" + std::to_string(pipe.ends[0]);
  std::string problem;
  auto input = OpenInputFile(path, problem);
  EXPECT_TRUE(input) << problem;
  return input;
}

TEST(CatalogueInput, LinesAreReadOneAtATimeAndCheckedEach) {
  std::string text = "\xEF\xBB\xBF# comment after a byte-order mark\n\n   \nhttp://a/1\r\nhttp://a/\x1b[1m\n";
  text += "http://a/" + std::string(200000, 'x') + "\n";
  text += "http://a/\xF0\x9F\x98\x80\nhttp://a/last";
  Pipe pipe;
  std::thread writer([&] {
    pipe.Write(text);
    pipe.CloseWriteEnd();
  });
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  std::vector<CatalogueAddress> read;
  for (CatalogueAddress next; lines.Next(next);) read.push_back(next);
  writer.join();
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0].typed, "http://a/1");
  EXPECT_EQ(read[0].problem, "");
  EXPECT_EQ(read[1].problem, "the address holds a control character");
  EXPECT_EQ(read[2].problem, "the line is longer than 64 KiB");
  EXPECT_EQ(read[2].typed.size(), 64u);
  EXPECT_EQ(read[3].problem, "the address holds a character the code page cannot hold, or is not UTF-8");
  EXPECT_EQ(read[4].typed, "http://a/last");
}

// Spaces and C0 control characters around an address are dropped as
// browsers drop them from a typed address; one inside it is refused. A line
// with nothing else is blank.
TEST(CatalogueInput, SpacesAndControlsAroundAnAddressAreDropped) {
  struct Case {
    std::string typed;
    Text address;
    std::string problem;
  } const cases[] = {
      {" http://a/1", "http://a/1", ""},
      {"http://a/1 ", "http://a/1", ""},
      {"\t\x0c http://a/\xE4\xB8\xAD \x1f", "http://a/\xD6\xD0", ""},
      {"http://a/ 1", "http://a/ 1", ""},
      {" http://a/\x1b"
       "1 ",
       "", "the address holds a control character"},
      {"http://a/1\x7f", "", "the address holds a control character"},
  };
  for (const Case& c : cases) {
    const CatalogueAddress checked = CheckAddress(c.typed);
    EXPECT_EQ(checked.address, c.address) << c.typed;
    EXPECT_EQ(checked.problem, c.problem) << c.typed;
    EXPECT_EQ(checked.typed, c.typed) << "kept as given";
  }
  Pipe pipe;
  std::thread writer([&] {
    pipe.Write(" \t \n\thttp://a/2 \r\n\x0b\n");
    pipe.CloseWriteEnd();
  });
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  std::vector<Text> read;
  for (CatalogueAddress next; lines.Next(next);) read.push_back(next.address);
  writer.join();
  EXPECT_EQ(read, (std::vector<Text>{"http://a/2"}));
}

// A line that is no http or https address is refused as input, not sent
// to fail as a fetch.
TEST(CatalogueInput, ALineThatIsNoAddressIsRefused) {
  struct Case {
    std::string typed;
    std::string problem;
  } const cases[] = {
      {"not an address", "not an http or https address"},
      {"www.example.com/down_1.html", "not an http or https address"},
      {"ftp://a/1", "not an http or https address"},
      {"file:///etc/passwd", "not an http or https address"},
      {"javascript:alert(1)", "not an http or https address"},
      {"http:/a/1", "not an http or https address"},
      {" HTTP://a/1", ""},
      {"https://a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAddress(c.typed).problem, c.problem) << c.typed;
}

TEST(CatalogueInput, ALineIsHandedOnWhileThePipeStaysOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // written one by one, the next only after the line was read
    std::string first;
  } const cases[] = {
      {"one line", {"http://a/1\n"}, "http://a/1"},
      {"a byte-order mark a byte at a time", {"\xEF", "\xBB", "\xBF", "http://a/2\n"}, "http://a/2"},
      {"a short first line", {"h\n"}, "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    const auto input = ReadEnd(pipe);
    LineAddresses lines(*input);
    CatalogueAddress next;
    std::atomic<bool> got{false};
    std::thread reader([&] { got = lines.Next(next); });
    for (const std::string& piece : c.pieces) pipe.Write(piece);
    // The pipe stays open: the line must come without its end.
    EXPECT_TRUE(Eventually([&] { return got.load(); }, 10s));
    if (!got) pipe.CloseWriteEnd();
    reader.join();
    EXPECT_EQ(next.typed, c.first);
  }
  // Interrupt releases a reader waiting on a quiet pipe.
  Pipe quiet;
  const auto input = ReadEnd(quiet);
  LineAddresses lines(*input);
  std::thread reader([&] {
    CatalogueAddress next;
    EXPECT_FALSE(lines.Next(next));
  });
  lines.Interrupt();
  reader.join();
}

// Ready() tells the run whether it may read on before it hands over what it
// has: only when a whole line that is no comment or blank waits.
TEST(CatalogueInput, ReadyOnlyWhileAWholeAddressLineWaits) {
  Pipe pipe;
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  pipe.Write("http://a/1\nhttp://a/2\n# note\n\nhttp://a/3");
  CatalogueAddress next;
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/1");
  EXPECT_TRUE(lines.Ready());
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/2");
  EXPECT_FALSE(lines.Ready()) << "a comment, a blank line and a line not yet ended";
  pipe.Write("\n");
  pipe.CloseWriteEnd();
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/3");
}

// Records kept from the journal are handed over before the reader waits
// for more input: a pipe that stays open does not hold them back.
TEST(CatalogueRun, RecordsFromTheJournalAreWrittenWhileTheInputWaits) {
  Pipe pipe;
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  CatalogueSettings settings = Settings(2, 2);
  settings.reuse = [](const CatalogueAddress& address) -> std::optional<AddressRecord> {
    AddressRecord kept;
    kept.typed = address.typed;
    kept.download = "http://files.example/kept.zip";
    return kept;
  };
  BackgroundRun run(lines, settings);
  pipe.Write("http://a/1\nhttp://a/2\nhttp://a/3\nhttp://a/");
  EXPECT_TRUE(Eventually([&] { return run.Written() == 3; }, 10s));
  pipe.CloseWriteEnd();
  run.End();
  EXPECT_EQ(run.Records().size(), 4u);
}

// A fresh directory under the system's temporary one.
std::filesystem::path ScratchDirectory() {
  char pattern[] = "/tmp/catalogue-test-XXXXXX";
  return mkdtemp(pattern);
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PageArchive, NeverWritesThroughALinkNorOverAFile) {
  const std::filesystem::path scratch = ScratchDirectory();
  const std::filesystem::path pages = scratch / "pages", target = scratch / "precious";
  std::ofstream(target) << "keep me";
  PageArchive archive(pages.string());
  ASSERT_TRUE(archive.Ready()) << archive.Problem();
  // Planted after the directory was found empty, as another user could.
  std::filesystem::create_symlink(target, pages / "000001-hop1.html");
  HopRecord hop;
  hop.hop = 1;
  hop.address = "http://a/1";
  EXPECT_EQ(archive.Save(1, "http://a/1", hop, "page one", hop.link), "");
  EXPECT_TRUE(archive.Failed());
  EXPECT_EQ(archive.Failure(), "cannot write " + pages.string() + "/000001-hop1.html: File exists");
  EXPECT_EQ(Contents(target), "keep me");
  archive.Finish();
  EXPECT_EQ(Contents(pages / "index.tsv"), "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n");

  // A directory that holds anything is refused; an empty one is taken.
  const PageArchive again(pages.string());
  EXPECT_FALSE(again.Ready());
  EXPECT_EQ(again.Problem(), pages.string() + " already holds files; give an empty or a new directory");
  std::filesystem::create_directory(scratch / "empty");
  PageArchive empty((scratch / "empty").string());
  ASSERT_TRUE(empty.Ready());
  hop.status = 200;
  hop.link = "/soft/1.html";
  EXPECT_EQ(empty.Save(7, "http://a/1", hop, "page", hop.link), "000007-hop1.html");
  EXPECT_EQ(Contents(scratch / "empty" / "000007-hop1.html"), "page");
  EXPECT_EQ(Contents(scratch / "empty" / "index.tsv"),
            "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n"
            "000007-hop1.html\t7\thttp://a/1\t1\thttp://a/1\t200\tlink /soft/1.html\n");
  // A signed address of 300 bytes is kept whole, where the record shows its start.
  const std::string signedLink = "http://cdn.example/a.zip?sig=" + std::string(271, 'f');
  hop.hop = 3;
  hop.link = ShownCp936(signedLink);
  ASSERT_NE(hop.link, signedLink);
  EXPECT_EQ(empty.Save(7, "http://a/1", hop, "page", signedLink), "000007-hop3.html");
  empty.Finish();
  EXPECT_NE(Contents(scratch / "empty" / "index.tsv").find("\tlink " + signedLink + "\n"), std::string::npos);
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace lichuan
