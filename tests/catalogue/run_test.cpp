// The catalogue run against loopback sites: records in input order whatever
// order they finish in, the per-host limit, a host that never answers,
// stopping, retries, how far ahead it reads. A page that must be slow is
// held by the server until the test lets it go: no test depends on how fast
// the machine is.
#include "catalogue/run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/failure_wording.h"
#include "catalogue/input.h"
#include "demo/demo_pages.h"
#include "tests/catalogue/fixtures.h"
#include "tests/support/raw_http_server.h"

namespace lichuan {
namespace {

using namespace std::chrono_literals;
using test_support::Answers;
using test_support::Eventually;
using test_support::MarkedPage;
using test_support::Pipe;
using test_support::RawHttpServer;
using test_support::ReadEnd;
using test_support::Response;
using test_support::SendAll;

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

}  // namespace
}  // namespace lichuan
