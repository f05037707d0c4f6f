// What goes out on the wire: the request line a browser would send for an
// address, the proxy the fetch is told to use, and the cookies of one
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "demo/cp936_text.h"
#include "demo/demo_pages.h"
#include "tests/support/raw_http_server.h"
#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

using test_support::Answers;
using test_support::RawHttpServer;
using test_support::Response;
using test_support::SendAll;

std::string RequestLine(const std::string& head) { return head.substr(0, head.find("\r\n")); }

// A proxy that answers every request itself, so that addresses on any host
// can be sent without a name being looked up.
class RecordingProxy {
 public:
  RecordingProxy() : server_(Answers(Response("200 OK", "", ""))) {}
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const std::string& head : server_.RequestHeads()) lines.push_back(RequestLine(head));
    return lines;
  }

 private:
  RawHttpServer server_;
};

FetchOptions Through(const RecordingProxy& proxy, std::vector<std::string>* asked = nullptr) {
  FetchOptions options;
  options.timeout = std::chrono::seconds(10);
  options.proxyFor = [address = proxy.Address(), asked](const std::string& url, auto) {
    if (asked != nullptr) asked->push_back(url);
    return address;
  };
  return options;
}

TEST(Request, AddressesGoOutAsABrowserSendsThem) {
  struct Case {
    const char* what;
    std::string typed;  // UTF-8
    std::string sent;   // the request line's target
  };
  const Case cases[] = {
      {"international host to Punycode", "http://中国.example/a", "http://xn--fiqs8s.example/a"},
      {"mapped and lower-cased as UTS #46 has it", "http://Bücher.example/", "http://xn--bcher-kva.example/"},
      {"port kept", "http://中国.example:8080/a", "http://xn--fiqs8s.example:8080/a"},
      {"a symbol UTS #46 allows", "http://☆.example/", "http://xn--q3h.example/"},
      {"no hyphen rules, as browsers have it", "http://中国-.example/", "http://xn----kq6ay5z.example/"},
      {"path in UTF-8, percent-encoded", "http://h.example/软件/工具 1.zip",
       "http://h.example/%E8%BD%AF%E4%BB%B6/%E5%B7%A5%E5%85%B7%201.zip"},
      {"the path set", "http://h.example/a\"<>`{}^|b", "http://h.example/a%22%3C%3E%60%7B%7D%5E|b"},
      {"the special-query set", "http://h.example/a?q=软 \"'<>`{}^|",
       "http://h.example/a?q=%E8%BD%AF%20%22%27%3C%3E`{}^|"},
      {"a ? in the query stays", "http://h.example/a?b?c", "http://h.example/a?b?c"},
      {"percent-encoded bytes stay as they are", "http://h.example/a%20b?c%2Fd",
       "http://h.example/a%20b?c%2Fd"},
      {"the fragment is not sent", "http://h.example/a?b#c d", "http://h.example/a?b"},
      {"a backslash is a slash", "http://h.example\\a\\b", "http://h.example/a/b"},
      {"IPv6 literal", "http://[::1]:8080/a b", "http://[::1]:8080/a%20b"},
  };
  for (const Case& c : cases) {
    RecordingProxy proxy;
    const FetchOutcome outcome = FetchPageWithOutcome(demo::Cp936FromUtf8(c.typed), Through(proxy));
    EXPECT_EQ(outcome.failure, "") << c.what;
    EXPECT_EQ(proxy.RequestLines(), std::vector<std::string>{"GET " + c.sent + " HTTP/1.1"}) << c.what;
  }
}

TEST(Request, AnInvalidInternationalHostIsRefusedWithItsReason) {
  // ¨ maps to a space and a combining mark: no host may hold a space; and a
  // label of Punycode that decodes to nothing.
  for (const char* typed : {"http://¨.example/", "http://中国.xn--a.example/"}) {
    RecordingProxy proxy;
    const FetchOutcome outcome = FetchPageWithOutcome(demo::Cp936FromUtf8(typed), Through(proxy));
    EXPECT_EQ(outcome.failure, "malformed address: the host is no international domain name") << typed;
    EXPECT_TRUE(proxy.RequestLines().empty()) << typed;
  }
}

TEST(Request, TheProxyIsAskedForEachAddressAndDirectMeansNone) {
  RecordingProxy proxy;
  std::vector<std::string> asked;
  FetchPageWithOutcome(demo::Cp936FromUtf8("http://h.example/软件"), Through(proxy, &asked));
  EXPECT_EQ(asked, std::vector<std::string>{"http://h.example/%E8%BD%AF%E4%BB%B6"})
      << "the lookup sees the address as it goes out";

  // "direct://" overrides a proxy from the environment.
  RawHttpServer site(Answers(Response("200 OK", "", "here")));
  ::setenv("http_proxy", proxy.Address().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  FetchOptions direct;
  direct.proxyFor = [](const std::string&, auto) { return std::string("direct://"); };
  EXPECT_EQ(FetchPageWithOutcome(site.Url("/a"), direct).body, "here");
  // Without a lookup, the environment's proxy is used.
  EXPECT_EQ(FetchPageWithOutcome(site.Url("/b"), FetchOptions{}).failure, "");
  ::unsetenv("http_proxy");
  EXPECT_EQ(site.RequestHeads().size(), 1u);
  EXPECT_EQ(proxy.RequestLines().back(), "GET " + site.Url("/b") + " HTTP/1.1");
}

// The demo chain on www.site.example, served through a proxy so that the
// host is not a loopback one (browsers and libcurl treat those as secure),
// each page setting cookies; every request head is kept.
class CookieSite {
 public:
  CookieSite()
      : server_([](int socket, const std::string& head) {
          const std::string line = RequestLine(head);
          std::string headers = "Content-Type: text/html; charset=gbk\r\n";
          std::string body;
          if (line.find(demo::kSoftwarePagePath) != std::string::npos) {
            headers +=
                "Set-Cookie: session=1; Path=/\r\n"
                "Set-Cookie: list=1; Path=/soft\r\n"
                "Set-Cookie: tls=1; Path=/; Secure\r\n"
                "Set-Cookie: elsewhere=1; Path=/; Domain=other.example\r\n"
                "Set-Cookie: wide=1; Path=/; Domain=site.example\r\n"
                "Set-Cookie: gone=1; Path=/; Max-Age=0\r\n";
            body = demo::SoftwarePage();
          } else if (line.find(demo::kListPagePath) != std::string::npos) {
            headers += "Set-Cookie: step=2; Path=/\r\n";
            body = demo::ListPage();
          } else {
            body = demo::ScriptPage("http://files.example/a.zip");
          }
          SendAll(socket, Response("200 OK", headers, body));
        }) {}

  std::string Url(const char* path) const { return std::string("http://www.site.example") + path; }
  FetchOptions Options() const {
    FetchOptions options;
    options.proxyFor = [port = server_.port()](const std::string&, auto) {
      return "http://127.0.0.1:" + std::to_string(port);
    };
    return options;
  }
  // The cookies each request sent, in name order, "" where there were none.
  std::vector<std::string> Cookies() const {
    std::vector<std::string> cookies;
    for (const std::string& head : server_.RequestHeads()) {
      const size_t at = head.find("\r\nCookie: ");
      std::vector<std::string> sent;
      if (at != std::string::npos) {
        std::stringstream header(head.substr(at + 10, head.find("\r\n", at + 2) - at - 10));
        for (std::string cookie; std::getline(header >> std::ws, cookie, ';');) sent.push_back(cookie);
      }
      std::sort(sent.begin(), sent.end());
      std::string joined;
      for (const std::string& cookie : sent) joined += (joined.empty() ? "" : " ") + cookie;
      cookies.push_back(joined);
    }
    return cookies;
  }

 private:
  RawHttpServer server_;
};

TEST(Request, CookiesLastOneResolutionAndFollowTheirRules) {
  CookieSite site;
  for (int resolution = 1; resolution <= 2; ++resolution)
    ASSERT_EQ(ResolveDownloadLink(site.Url(demo::kSoftwarePagePath), site.Options()),
              "http://files.example/a.zip");
  // A cookie goes where its path and domain say; the secure cookie is never
  // sent over plain http, the other domain's and the expired one never at
  // all, and the second resolution starts without any.
  EXPECT_EQ(site.Cookies(),
            (std::vector<std::string>{"", "list=1 session=1 wide=1", "session=1 step=2 wide=1", "",
                                      "list=1 session=1 wide=1", "session=1 step=2 wide=1"}));
}

}  // namespace
}  // namespace lichuan
