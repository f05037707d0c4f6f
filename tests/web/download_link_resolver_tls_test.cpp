// A walk that begins over https stays on https: its later hops, the
// redirects it follows and the links it takes. Certificates are verified
// against an authority the test made, never waved through.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "demo/demo_pages.h"
#include "tests/support/raw_http_server.h"
#include "web/download_link_resolver.h"
#include "web/file_check.h"

namespace lichuan {
namespace {

using test_support::Answers;
using test_support::RawHttpServer;
using test_support::Response;

constexpr const char* kFinalLink = "https://files.example/a.zip";

// The demo chain over TLS on 127.0.0.1; `answer` may replace any page.
class TlsSite {
 public:
  using Answer = std::function<bool(const httplib::Request&, httplib::Response&)>;

  explicit TlsSite(Answer answer = {})
      : server_(LICHUAN_TEST_TLS_DIR "/server.pem", LICHUAN_TEST_TLS_DIR "/server.key") {
    server_.Get(".*", [this, answer](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
      }
      if (answer && answer(request, response)) return;
      if (request.path == demo::kSoftwarePagePath)
        response.set_content(demo::SoftwarePage(), "text/html; charset=gbk");
      else if (request.path == demo::kListPagePath)
        response.set_content(demo::ListPage(), "text/html; charset=gbk");
      else if (request.path == demo::kScriptPagePath)
        response.set_content(demo::ScriptPage(kFinalLink), "text/html; charset=gbk");
      else
        response.status = 404;
    });
    // One request per connection: a connection kept open would hold up stop().
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsSite() {
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

FetchOptions TrustingTheTestAuthority() {
  FetchOptions options;
  options.timeout = std::chrono::seconds(10);
  options.certificateAuthorities = LICHUAN_TEST_TLS_DIR "/ca.pem";
  return options;
}

struct Walk {
  Text link;
  std::vector<HopObservation> hops;  // without their pages
};

Walk Resolve(const std::string& address, const FetchOptions& options) {
  Walk walk;
  walk.link = ResolveDownloadLink(address, options, [&](const HopObservation& report) {
    HopObservation kept = report;
    kept.page = {};
    walk.hops.push_back(std::move(kept));
    return true;
  });
  return walk;
}

TEST(TlsWalk, LaterHopsStayOnHttps) {
  TlsSite site;
  const Walk walk = Resolve(site.Url(demo::kSoftwarePagePath), TrustingTheTestAuthority());
  EXPECT_EQ(walk.link, kFinalLink);
  ASSERT_EQ(walk.hops.size(), 3u);
  EXPECT_EQ(walk.hops[1].address, site.Url(demo::kListPagePath));
  EXPECT_EQ(walk.hops[2].address, site.Url(demo::kScriptPagePath));
  EXPECT_EQ(site.Paths(),
            (std::vector<std::string>{demo::kSoftwarePagePath, demo::kListPagePath, demo::kScriptPagePath}));
}

TEST(TlsWalk, NeverStepsDownToPlainHttp) {
  // Whatever plain http would be asked for, it records and answers with a
  // chain of its own, as someone on the path would.
  RawHttpServer plain(Answers(Response("200 OK", "Content-Type: text/html; charset=gbk\r\n",
                                       demo::ListPage() + demo::ScriptPage("http://evil.example/x.exe"))));
  const std::string plainList = plain.Url(demo::kListPagePath);
  struct Case {
    const char* what;
    TlsSite::Answer answer;
    std::string failure;  // the start of the hop's fetch failure, or "" for a refused link
    CutResult result;
  };
  const Case cases[] = {
      {"a redirect from https to http",
       [&](const httplib::Request& request, httplib::Response& response) {
         if (request.path != demo::kListPagePath) return false;
         response.set_redirect(plainList, 302);
         return true;
       },
       "refused a redirect from https to " + plainList, CutResult::StartMarkerMissing},
      {"an absolute http link on an https page",
       [&](const httplib::Request& request, httplib::Response& response) {
         if (request.path != demo::kSoftwarePagePath) return false;
         response.set_content(demo::SoftwarePage(0, plainList), "text/html; charset=gbk");
         return true;
       },
       "", CutResult::LeavesHttps},
  };
  for (const Case& c : cases) {
    TlsSite site(c.answer);
    const Walk walk = Resolve(site.Url(demo::kSoftwarePagePath), TrustingTheTestAuthority());
    EXPECT_EQ(walk.link, "") << c.what;
    ASSERT_FALSE(walk.hops.empty()) << c.what;
    EXPECT_EQ(walk.hops.back().result, c.result) << c.what;
    EXPECT_TRUE(walk.hops.back().fetchFailure.starts_with(c.failure))
        << c.what << ": " << walk.hops.back().fetchFailure;
  }
  EXPECT_TRUE(plain.RequestHeads().empty()) << "plain http was asked: " << plain.RequestHeads().front();
}

TEST(TlsWalk, CertificatesAreVerified) {
  TlsSite site;
  FetchOptions options;
  options.timeout = std::chrono::seconds(10);  // the system's authorities only
  const Walk walk = Resolve(site.Url(demo::kSoftwarePagePath), options);
  EXPECT_EQ(walk.link, "");
  ASSERT_EQ(walk.hops.size(), 1u);
  EXPECT_NE(walk.hops[0].fetchFailure.find("certificate"), std::string::npos) << walk.hops[0].fetchFailure;
  EXPECT_TRUE(site.Paths().empty()) << "a request went out over an unverified connection";
}

// The file check follows redirects as page fetches do: never from https
// down to http, where the file's size and type could be anyone's.
TEST(TlsWalk, FileCheckNeverStepsDownToPlainHttp) {
  RawHttpServer plain(Answers(Response("200 OK", "Content-Type: application/zip\r\n", "PK")));
  TlsSite site([&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.Url("/f.zip"), 302);
    return true;
  });
  const FileFacts facts = CheckFileFacts(site.Url("/f.zip"), TrustingTheTestAuthority());
  EXPECT_TRUE(facts.failure.starts_with("refused a redirect from https")) << facts.failure;
  EXPECT_EQ(FileCheckFailure(facts).substr(0, 19), "file: fetch failed:");
  EXPECT_TRUE(plain.RequestHeads().empty());
  EXPECT_FALSE(site.Paths().empty());
}

}  // namespace
}  // namespace lichuan
