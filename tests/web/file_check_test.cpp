// The file check: the requests made against a loopback server whose answers
// a table drives: a HEAD first, a GET of the first byte only where the HEAD
// does not decide, and never more than about a kilobyte of any body.
#include "web/file_check.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/compression.h"
#include "tests/support/raw_http_server.h"
#include "web/transfers.h"

namespace lichuan {
namespace {

using test_support::RawHttpServer;
using test_support::SendAll;

// One answer of the file server: to HEAD, and to the ranged GET.
struct Answers {
  std::string head;  // the whole response to HEAD
  std::string get;   // the whole response to GET; "endless" sends a 200 body without end
};

// A loopback file server answering from `answers`, counting what it sent.
class FileServer {
 public:
  explicit FileServer(Answers answers)
      : answers_(std::move(answers)),
        server_([this](int socket, const std::string& head) { Serve(socket, head); }) {}
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const std::string& head : server_.RequestHeads()) methods.push_back(head.substr(0, head.find(' ')));
    return methods;
  }
  std::vector<std::string> Heads() const { return server_.RequestHeads(); }
  size_t BodyBytesSent() const { return bodySent_; }

 private:
  void Serve(int socket, const std::string& head) {
    const std::string& answer = head.starts_with("HEAD ") ? answers_.head : answers_.get;
    if (answer != "endless") {
      SendAll(socket, answer);
      return;
    }
    // Ignores the range and sends for as long as the client reads.
    int small = 4096;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (!SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")) return;
    const std::string chunk(1024, 'x');
    while (!server_.Stopping() && bodySent_ < (64u << 20)) {
      const ssize_t sent = send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bodySent_ += static_cast<size_t>(sent);
    }
  }

  Answers answers_;
  std::atomic<size_t> bodySent_{0};
  RawHttpServer server_;
};

std::string Reply(const std::string& status, const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

// An answer that lets the client keep the connection, as libcurl would
// keep it by reading a redirect's body to its end.
std::string KeptAlive(const std::string& status, const std::string& headers) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

TEST(FileCheck, AsksTheServerWithoutDownloadingTheFile) {
  const std::string zip = "Content-Type: application/zip\r\n";
  const struct Case {
    const char* what;
    Answers answers;
    std::vector<std::string> methods;
    long status;
    std::optional<long long> size;
    std::string type, name, failure;
  } cases[] = {
      {"HEAD decides",
       {Reply("200 OK", zip + "Content-Length: 1234\r\n"), ""},
       {"HEAD"},
       200,
       1234,
       "application/zip",
       "f.zip",
       ""},
      {"HEAD refused: a 206 of the first byte decides",
       {Reply("405 Method Not Allowed", "Content-Length: 0\r\n"),
        Reply("206 Partial Content", zip + "Content-Range: bytes 0-0/987654321\r\nContent-Length: 1\r\n") +
            "P"},
       {"HEAD", "GET"},
       206,
       987654321,
       "application/zip",
       "f.zip",
       ""},
      {"HEAD without a size",
       {Reply("200 OK", zip),
        Reply("206 Partial Content", zip + "Content-Range: bytes 0-0/77\r\nContent-Length: 1\r\n") + "P"},
       {"HEAD", "GET"},
       206,
       77,
       "application/zip",
       "f.zip",
       ""},
      {"a 200 ignoring the range, sending without end",
       {Reply("500 Oops", "Content-Length: 0\r\n"), "endless"},
       {"HEAD", "GET"},
       200,
       std::nullopt,
       "application/octet-stream",
       "f.zip",
       ""},
      {"a page where the file should be",
       {Reply("200 OK", "Content-Type: Text/HTML; charset=utf-8\r\nContent-Length: 310\r\n"), ""},
       {"HEAD"},
       200,
       310,
       "text/html",
       "f.zip",
       "file: a text/html page, not a file"},
      {"an empty file",
       {Reply("200 OK", zip + "Content-Length: 0\r\n"), ""},
       {"HEAD"},
       200,
       0,
       "application/zip",
       "f.zip",
       "file: empty (0 bytes)"},
      {"not found",
       {Reply("404 Not Found", "Content-Length: 0\r\n"), Reply("404 Not Found", "Content-Length: 0\r\n")},
       {"HEAD", "GET"},
       404,
       std::nullopt,
       "",
       "f.zip",
       "file: HTTP 404"},
      {"no content: 204",
       {Reply("204 No Content", ""), Reply("204 No Content", "")},
       {"HEAD", "GET"},
       204,
       std::nullopt,
       "",
       "f.zip",
       "file: no content (HTTP 204)"},
      {"no content: 205, sized 0",
       {Reply("205 Reset Content", "Content-Length: 0\r\n"),
        Reply("205 Reset Content", "Content-Length: 0\r\n")},
       {"HEAD", "GET"},
       205,
       std::nullopt,
       "",
       "f.zip",
       "file: no content (HTTP 205)"},
      {"an XHTML page where the file should be",
       {Reply("200 OK", "Content-Type: application/xhtml+xml\r\nContent-Length: 310\r\n"), ""},
       {"HEAD"},
       200,
       310,
       "application/xhtml+xml",
       "f.zip",
       "file: an application/xhtml+xml page, not a file"},
      {"two types, the last a page",
       {Reply("200 OK", zip + "Content-Type: text/html\r\nContent-Length: 310\r\n"), ""},
       {"HEAD"},
       200,
       310,
       "text/html",
       "f.zip",
       "file: a text/html page, not a file"},
      {"two types, the last a file",
       {Reply("200 OK", "Content-Type: text/html\r\n" + zip + "Content-Length: 310\r\n"), ""},
       {"HEAD"},
       200,
       310,
       "application/zip",
       "f.zip",
       ""},
      {"two sizes that disagree",
       {Reply("200 OK", zip + "Content-Length: 5\r\nContent-Length: 7\r\n"), ""},
       {"HEAD"},
       200,
       std::nullopt,
       "application/zip",
       "f.zip",
       "file: conflicting sizes"},
      {"two sizes that agree",
       {Reply("200 OK", zip + "Content-Length: 5\r\nContent-Length: 5\r\n"), ""},
       {"HEAD"},
       200,
       5,
       "application/zip",
       "f.zip",
       ""},
      {"a 206 whose sizes disagree",
       {Reply("405 Method Not Allowed", "Content-Length: 0\r\n"),
        Reply("206 Partial Content",
              zip + "Content-Range: bytes 0-0/77\r\nContent-Length: 1\r\nContent-Length: 2\r\n") +
            "PQ"},
       {"HEAD", "GET"},
       206,
       77,
       "application/zip",
       "f.zip",
       "file: conflicting sizes"},
      {"Content-Disposition with filename*",
       {Reply("200 OK", zip + "Content-Length: 5\r\nContent-Disposition: attachment; filename=\"plain.zip\"; "
                              "filename*=UTF-8''%E6%96%87%E4%BB%B6.zip\r\n"),
        ""},
       {"HEAD"},
       200,
       5,
       "application/zip",
       "文件.zip",
       ""},
      {"Content-Disposition with a quoted filename",
       {Reply("200 OK",
              zip + "Content-Length: 5\r\nContent-Disposition: attachment; filename=\"setup 2.exe\"\r\n"),
        ""},
       {"HEAD"},
       200,
       5,
       "application/zip",
       "setup 2.exe",
       ""},
  };
  for (const Case& c : cases) {
    FileServer server(c.answers);
    FetchOptions options;
    options.timeout = std::chrono::seconds(10);
    const FileFacts facts = CheckFileFacts(server.Url("/dir/f.zip"), options);
    EXPECT_EQ(facts.failure, "") << c.what;
    EXPECT_EQ(server.Methods(), c.methods) << c.what;
    EXPECT_EQ(facts.status, c.status) << c.what;
    EXPECT_EQ(facts.size, c.size) << c.what;
    EXPECT_EQ(facts.type, c.type) << c.what;
    EXPECT_EQ(facts.name, c.name) << c.what;
    EXPECT_EQ(facts.address, server.Url("/dir/f.zip")) << c.what;
    EXPECT_EQ(FileCheckFailure(facts), c.failure) << c.what;
    if (c.methods.size() == 2) {
      EXPECT_NE(server.Heads()[1].find("\r\nRange: bytes=0-0\r\n"), std::string::npos) << c.what;
    }
    // What the client let through: its 1 KiB and what the sockets buffered.
    EXPECT_LT(server.BodyBytesSent(), 1u << 20) << c.what;
  }
}

TEST(FileCheck, FollowsRedirectsAndReportsFailures) {
  RawHttpServer target([](int socket, const std::string&) {
    SendAll(socket, Reply("200 OK", "Content-Type: application/zip\r\nContent-Length: 9\r\n"));
  });
  RawHttpServer redirect([&](int socket, const std::string&) {
    SendAll(socket, Reply("302 Found",
                          "Location: " + target.Url("/real/%E5%90%8D.zip") + "\r\nContent-Length: 0\r\n"));
  });
  const FileFacts moved = CheckFileFacts(redirect.Url("/f.zip"), FetchOptions{});
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(moved.address, target.Url("/real/%E5%90%8D.zip"));
  EXPECT_EQ(moved.name, "名.zip");

  const FileFacts refused = CheckFileFacts(
      "http://127.0.0.1:" + std::to_string(test_support::ClosedPort()) + "/f.zip", FetchOptions{});
  EXPECT_FALSE(refused.failure.empty());
  EXPECT_EQ(refused.status, 0);
  EXPECT_TRUE(FileCheckFailure(refused).starts_with("file: fetch failed: ")) << FileCheckFailure(refused);
}

// A file server that answers with whatever a row says, counting in `sent`
// every byte its sends got through, a few KiB at a time. Its sockets' send
// buffers are small, so that what it counts is what reached the client's
// socket, give or take 4 KiB a connection.
class HostileServer {
 public:
  // The answers: to HEAD, and to the ranged GET of /f.zip; `endless` is
  // then sent again and again (after the HEAD's answer too with headBody)
  // for as long as the client reads. /hop/N redirects to /hop/N+1, and
  // /hop/9 to /ok, each with a body without end; /ok is a good file.
  struct Script {
    std::string head;
    bool headBody = false;
    std::string get;
    std::string endless;
  };

  HostileServer(Script script, std::atomic<size_t>& sent)
      : script_(std::move(script)),
        sent_(sent),
        server_([this](int socket, const std::string& head) { Serve(socket, head); }) {}
  std::string Url(const std::string& path) const { return server_.Url(path); }

 private:
  // Sends without blocking, so that a client that stops reading cannot keep
  // the server from stopping.
  bool Send(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd writable{socket, POLLOUT, 0};
      if (server_.Stopping()) return false;
      if (poll(&writable, 1, 20) <= 0) continue;
      const ssize_t sent =
          send(socket, bytes.data(), std::min<size_t>(bytes.size(), 4096), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (sent <= 0) return false;
      sent_ += static_cast<size_t>(sent);
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  void SendEndlessly(int socket) {
    while (!script_.endless.empty() && !server_.Stopping() && Send(socket, script_.endless)) {
    }
  }
  void Serve(int socket, const std::string& head) {
    int small = 4096;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::string target =
        head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    if (target == "/ok") {
      Send(socket,
           Reply("206 Partial Content",
                 "Content-Type: application/zip\r\nContent-Range: bytes 0-0/4242\r\nContent-Length: 1\r\n") +
               "P");
    } else if (target.starts_with("/hop/")) {
      const int hop = std::stoi(target.substr(5));
      const std::string next = hop >= 9 ? "/ok" : "/hop/" + std::to_string(hop + 1);
      if (Send(socket, KeptAlive("302 Found", "Location: " + next + "\r\nContent-Length: 1000000000\r\n")))
        SendEndlessly(socket);
    } else if (head.starts_with("HEAD ")) {
      if (Send(socket, script_.head) && script_.headBody) SendEndlessly(socket);
    } else if (Send(socket, script_.get)) {
      SendEndlessly(socket);
    }
  }

  Script script_;
  std::atomic<size_t>& sent_;
  RawHttpServer server_;
};

TEST(FileCheck, NoAnswerCostsMoreThanTheBounds) {
  const std::string refused = Reply("405 Method Not Allowed", "Content-Length: 0\r\n");
  const std::string zip = "Content-Type: application/zip\r\n";
  const std::string chunked206 =
      "HTTP/1.1 206 Partial Content\r\n" + zip +
      "Content-Range: bytes 0-0/4242\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nP\r\n0\r\n";
  const std::string block(1 << 16, 'x');
  std::string trailerLines;
  for (int i = 0; i < 100; ++i)
    trailerLines += "X-Padding-" + std::to_string(i) + ": " + std::string(60, 'p') + "\r\n";
  const struct Case {
    const char* what;
    HostileServer::Script script;
    std::string failure;     // the verdict
    size_t most = 1u << 20;  // bytes the server may get through: about 100 KiB a connection
  } cases[] = {
      {"a 200 ignoring the range, without end", {refused, false, Reply("200 OK", zip), block}, ""},
      {"a 3xx with a huge body, to the ranged GET",
       {refused, false, KeptAlive("302 Found", "Location: /ok\r\nContent-Length: 1000000000\r\n"), block},
       ""},
      {"ten 3xx, each with a huge body",
       {refused, false, KeptAlive("302 Found", "Location: /hop/1\r\nContent-Length: 1000000000\r\n"), block},
       "",
       5u << 19},  // eleven connections: the bound the documentation gives for a check
      {"ten 3xx to the HEAD, each with a huge body",
       {KeptAlive("302 Found", "Location: /hop/1\r\nContent-Length: 1000000000\r\n"), true, "", block},
       "",
       5u << 19},
      {"a 404 with a huge body",
       {Reply("404 Not Found", ""), false, Reply("404 Not Found", "Content-Length: 1000000000\r\n"), block},
       "file: HTTP 404"},
      {"a 503 with a chunked body without end",
       {refused, false, Reply("503 Busy", "Transfer-Encoding: chunked\r\n"), "10000\r\n" + block + "\r\n"},
       "file: HTTP 503"},
      {"chunks without end",
       {refused, false, Reply("200 OK", zip + "Transfer-Encoding: chunked\r\n"),
        "10000\r\n" + block + "\r\n"},
       ""},
      {"a chunk extension without end",
       {refused, false, Reply("200 OK", zip + "Transfer-Encoding: chunked\r\n") + "1;", block},
       "file: fetch failed: the response's chunk extensions are larger than 64 KiB"},
      {"trailers without end",
       {refused, false, chunked206, trailerLines},
       "file: fetch failed: the response trailers are larger than 64 KiB"},
      {"one trailer without end",
       {refused, false, chunked206 + "X-Padding: ", block},
       "file: fetch failed: a response trailer is longer than 4000 bytes"},
      {"a trailer of 4000 bytes",
       {refused, false, chunked206 + "X-Padding: " + std::string(3989, 'p') + "\r\n\r\n", ""},
       ""},
      {"a gzip body that inflates a thousandfold, without end",
       {refused, false, Reply("200 OK", zip + "Content-Encoding: gzip\r\n"),
        test_support::Compressed(std::string(64u << 20, '\0'), true)},
       ""},
      {"1xx answers without end",
       {refused, false, "", "HTTP/1.1 100 Continue\r\n\r\n"},
       "file: fetch failed: the response headers are larger than 64 KiB"},
      {"a HEAD answered with a body without end",
       {Reply("200 OK", zip + "Content-Length: 1000000000\r\n"), true, "", block},
       ""},
  };
  for (const Case& c : cases) {
    std::atomic<size_t> sent{0};
    FileFacts facts;
    {
      HostileServer server(c.script, sent);
      FetchOptions options;
      options.timeout = std::chrono::seconds(30);  // never reached: the bounds end each answer
      facts = CheckFileFacts(server.Url("/f.zip"), options);
    }  // its sends ended
    EXPECT_EQ(FileCheckFailure(facts), c.failure) << c.what;
    // What reached the client: the budgets, and what the sockets took in
    // before the client dropped them.
    EXPECT_LT(sent, c.most) << c.what;
  }
}

// A server that keeps its connections and answers every request on one in
// turn, by "METHOD TARGET". An answer's late bytes follow it unasked, as a
// body some servers send after their answer to a HEAD: when the next
// request on the connection comes, just before its answer, or at once when
// the test calls DeliverLateBytes.
class KeepAliveServer {
 public:
  struct Answer {
    std::string now;
    std::string late;
  };

  explicit KeepAliveServer(std::map<std::string, Answer> answers)
      : answers_(std::move(answers)),
        server_([this](int socket, const std::string& head) { Serve(socket, head); }) {}
  std::string Url(const std::string& path) const { return server_.Url(path); }
  // The requests ("METHOD TARGET") each connection carried, in the order the
  // connections came.
  std::vector<std::vector<std::string>> Connections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> requests;
    for (const Connection& connection : connections_) requests.push_back(connection.requests);
    return requests;
  }
  // Sends the late bytes due on every open connection, and returns once the
  // client's side has acknowledged them: they are there to be read.
  void DeliverLateBytes() {
    std::lock_guard lock(mutex_);
    for (Connection& connection : connections_) {
      if (connection.closed || connection.late.empty()) continue;
      // A client that has closed the connection reads nothing more there.
      const auto open = [&connection] {
        tcp_info info{};
        socklen_t length = sizeof info;
        return getsockopt(connection.socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_state == TCP_ESTABLISHED;
      };
      const bool sent = open() && SendAll(connection.socket, std::exchange(connection.late, ""));
      for (int unacknowledged = 1; sent && unacknowledged > 0 && open() && !server_.Stopping();) {
        if (ioctl(connection.socket, SIOCOUTQ, &unacknowledged) != 0) break;
        if (unacknowledged > 0) server_.Pause(1);
      }
    }
  }

 private:
  struct Connection {
    int socket = -1;
    bool closed = false;
    std::string late;  // due before the next answer
    std::vector<std::string> requests;
  };

  void Serve(int socket, std::string head) {
    size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = connections_.size();
      connections_.push_back({socket, false, "", {}});
    }
    for (; !head.empty(); head = server_.NextRequestHead(socket)) {
      const std::string request = head.substr(0, head.find(" HTTP/"));
      const auto answer = answers_.find(request);
      std::lock_guard lock(mutex_);
      Connection& connection = connections_[index];
      connection.requests.push_back(request);
      if (answer == answers_.end() ||
          !SendAll(socket, std::exchange(connection.late, "") + answer->second.now))
        break;
      connection.late = answer->second.late;
    }
    std::lock_guard lock(mutex_);
    connections_[index].closed = true;  // before RawHttpServer closes the socket
  }

  const std::map<std::string, Answer> answers_;
  mutable std::mutex mutex_;
  std::vector<Connection> connections_;
  RawHttpServer server_;
};

TEST(FileCheck, LeavesNoConnectionPoisoned) {
  const std::map<std::string, KeepAliveServer::Answer> answers = {
      {"HEAD /f.zip",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 10\r\n\r\n", "0123456789"}},
      {"GET /late", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "late bytes"}},
      {"GET /page", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage", ""}},
  };
  using Connections = std::vector<std::vector<std::string>>;
  const struct Case {
    const char* what;
    std::vector<std::string> steps;  // "check TARGET", "page TARGET" or "late bytes", in turn
    Connections closing;             // the requests on each connection where a HEAD's is closed
    Connections looking;             // where a worker looks at its connection before reusing it
  } cases[] = {
      // Closed, the HEAD's connection carries nothing more; looked at before
      // the late body comes, it is reused, the page reads the late body as
      // its answer and is asked again on a new connection.
      {"a HEAD's late body, coming with the next request",
       {"check /f.zip", "page /page"},
       {{"HEAD /f.zip"}, {"GET /page"}},
       {{"HEAD /f.zip", "GET /page"}, {"GET /page"}}},
      {"a HEAD's late body, come before the next request",
       {"check /f.zip", "late bytes", "page /page"},
       {{"HEAD /f.zip"}, {"GET /page"}},
       {{"HEAD /f.zip"}, {"GET /page"}}},
      {"a page's late bytes, then a page",
       {"page /late", "page /page"},
       {{"GET /late", "GET /page"}, {"GET /page"}},
       {{"GET /late", "GET /page"}, {"GET /page"}}},
      {"a page's late bytes, then a file check",
       {"page /late", "check /f.zip"},
       {{"GET /late", "HEAD /f.zip"}, {"HEAD /f.zip"}},
       {{"GET /late", "HEAD /f.zip"}, {"HEAD /f.zip"}}},
  };
  // The thread's own handle, as one address is resolved; a worker's own
  // connection (-j 1), looked at before reuse; one handle for all workers
  // (-j 2 --per-host 1).
  const struct {
    const char* name;
    int jobs, perHost;
  } ways[] = {{"own handle", 0, 0}, {"-j 1", 1, 1}, {"-j 2 --per-host 1", 2, 1}};
  for (const auto& way : ways) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", " + way.name;
      KeepAliveServer server(answers);
      std::unique_ptr<TransferPool> pool = way.jobs > 0 ? MakeTransferPool(way.jobs, way.perHost) : nullptr;
      FetchOptions options;
      options.timeout = std::chrono::seconds(10);
      if (pool) {
        options.perform = [&pool](void* transfer, const std::string& url) {
          return pool->Perform(transfer, url);
        };
        options.checksIdleConnections = pool->ChecksIdleConnections();
      }
      for (const std::string& step : c.steps) {
        const std::string target = step.substr(step.find(' ') + 1);
        if (step == "late bytes") {
          server.DeliverLateBytes();
        } else if (step.starts_with("check ")) {
          const FileFacts facts = CheckFileFacts(server.Url(target), options);
          EXPECT_EQ(FileCheckFailure(facts), "") << what << ": " << step;
          EXPECT_EQ(facts.size, 10) << what << ": " << step;
        } else {
          const FetchOutcome page = FetchPageWithOutcome(server.Url(target), options);
          EXPECT_EQ(page.failure, "") << what << ": " << step;
          EXPECT_EQ(page.status, 200) << what << ": " << step;
        }
      }
      EXPECT_EQ(server.Connections(), options.checksIdleConnections ? c.looking : c.closing) << what;
    }
  }
}

}  // namespace
}  // namespace lichuan
