// The file check: what the headers of a file's server are read as, and the
// requests made against a loopback server whose answers a table drives: a
// HEAD first, a GET of the first byte only where the HEAD does not decide,
// and never more than about a kilobyte of any body.
#include "web/file_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "web/file_headers.h"

namespace lichuan {
namespace {

using test_support::RawHttpServer;
using test_support::SendAll;

TEST(FileHeaders, ContentDispositionNames) {
  const struct {
    const char* value;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"a b.zip\"", "a b.zip"},
      {"attachment; filename=plain.zip", "plain.zip"},
      {"attachment; filename=\"quoted \\\"x\\\"; y.zip\"", "quoted \"x\"; y.zip"},
      // filename* wins, wherever it stands.
      {"attachment; filename*=UTF-8''%E4%B8%8B%E8%BD%BD.zip; filename=\"fallback.zip\"", "下载.zip"},
      {"attachment; filename=\"fallback.zip\"; FILENAME*=utf-8'zh'%E6%96%87.zip", "文.zip"},
      {"attachment; filename*=iso-8859-1''caf%E9.txt", "café.txt"},
      // An ext-value that is not UTF-8, or in a charset not understood,
      // leaves the plain filename.
      {"attachment; filename*=UTF-8''%FF%FE.zip; filename=\"ok.zip\"", "ok.zip"},
      {"attachment; filename*=koi8-r''%C1.zip; filename=ok.zip", "ok.zip"},
      {"attachment; filename=\"caf\xE9.txt\"", "café.txt"},  // raw ISO-8859-1
      {"inline", ""},
      {"attachment; filename=", ""},
      {"attachment; size=12; filename=\"unterminated.zip", "unterminated.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentDispositionName(c.value), c.name) << c.value;
}

TEST(FileHeaders, SizesAndTypes) {
  const struct {
    const char* value;
    std::optional<long long> total;
  } ranges[] = {
      {"bytes 0-0/1234", 1234},      {"Bytes 0-0/5", 5},
      {"bytes 0-0/*", std::nullopt}, {"bytes */1234", 1234},
      {"bytes 0-0", std::nullopt},   {"items 0-0/3", std::nullopt},
      {"bytes a-b/3", std::nullopt}, {"bytes 0-0/12x", std::nullopt},
  };
  for (const auto& c : ranges) EXPECT_EQ(ContentRangeTotal(c.value), c.total) << c.value;
  EXPECT_EQ(ContentLengthValue(" 42 "), 42);
  EXPECT_EQ(ContentLengthValue("-1"), std::nullopt);
  EXPECT_EQ(ContentLengthValue("99999999999999999999"), std::nullopt);
  EXPECT_EQ(MediaType("Text/HTML; charset=UTF-8"), "text/html");
  EXPECT_EQ(MediaType(" application/zip "), "application/zip");
  EXPECT_EQ(MediaType(""), "");
  EXPECT_EQ(LastPathSegment("http://h/dir/a%20b.zip?x=/y#z"), "a b.zip");
  EXPECT_EQ(LastPathSegment("http://h/dir/"), "");
  EXPECT_EQ(LastPathSegment("http://h"), "");
  EXPECT_EQ(LastPathSegment("http://h/%E4%B8%8B.zip"), "下.zip");
  EXPECT_EQ(LastPathSegment("http://h/%FF.zip"), "%FF.zip");
}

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

}  // namespace
}  // namespace lichuan
