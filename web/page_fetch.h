#pragma once
// FetchPage: one synchronous HTTP GET, the body returned as a Text in
// CP936. Every failure gives the empty text. The platform's form of it
// lives in fetch/curl/page_fetch.cpp (portable, libcurl) or
// fetch/xmlhttp/page_fetch.cpp (Windows, the system's scriptable HTTP
// request component).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "text/text_operations.h"

namespace lichuan {

// The cookies the site sets during one resolution, sent back on its later
// requests by the rules browsers follow (domain, path, secure, expiry). They
// live in memory only and die with the jar: nothing is written anywhere, and
// another resolution starts with a jar of its own. On Windows the request
// component keeps cookies itself and the jar holds nothing.
class CookieJar {
 public:
  CookieJar();
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  struct State;  // the platform's own
  State* state() const { return state_.get(); }

 private:
  std::unique_ptr<State> state_;
};

// Where a request to `url` (UTF-8) goes: "direct://" for no proxy, a
// proxy's address such as "http://127.0.0.1:8080" or "socks5://host:1080",
// or "" to leave it to the proxy environment variables. The answer is due by
// `deadline`; one that cannot be found by then is "direct://".
using ProxyLookup =
    std::function<std::string(const std::string& url, std::chrono::steady_clock::time_point deadline)>;

// Finding the proxy may take a quarter of the fetch's time-out, and never
// more than this, so that the request itself keeps the rest.
inline constexpr std::chrono::milliseconds kMaxProxyLookupTime{std::chrono::seconds(5)};

// A page, headers and decompressed body together, is never longer: a
// hostile site could otherwise send one without end.
inline constexpr size_t kMaxPageBytes = 32u << 20;

struct FetchOptions {
  // Bounds the whole fetch, finding the proxy and converting the page
  // included; connecting takes at most 15 s of it. Anything below 1 ms counts
  // as 1 ms.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Cookies kept for the resolution this fetch belongs to; none when null.
  CookieJar* cookies = nullptr;
  // The desktop's proxy choice; when empty, the http_proxy, https_proxy,
  // all_proxy and no_proxy environment variables decide (libcurl's rules).
  ProxyLookup proxyFor;
  // A PEM file of the certificate authorities to trust instead of the
  // system's, for tests against a loopback TLS server with an authority of
  // their own. Certificates are verified either way.
  std::string certificateAuthorities;
  // libcurl only: runs the prepared transfer (a CURL* easy handle) for `url`
  // (the address as sent) to its end and returns its CURLcode, in place of
  // curl_easy_perform on the calling thread. A caller that pools connections
  // across threads sets it.
  std::function<int(void* transfer, const std::string& url)> perform{};
  // Set where `perform` looks at a connection before reusing it, and does
  // not reuse one on which bytes came unasked (a body sent after the answer
  // to a HEAD). Without it, the connection a HEAD was answered on is closed.
  bool checksIdleConnections = false;
};

struct FetchOutcome {
  Text body;                   // empty on failure
  std::string failure;         // why the request failed (UTF-8); empty when it completed
  bool failureLasts = false;   // the same request would fail the same way whenever it were made
  long status = 0;             // the final response's HTTP status, 0 when there was none
  std::string finalAddress{};  // where the page came from after redirects (UTF-8), or empty
  std::string charset{};       // the character set the body was decoded from, or empty
  std::string retryAfter{};    // the final response's Retry-After header, as sent, or empty
};

// The body whatever the status, fetched under `options`, telling why it failed.
FetchOutcome FetchPageWithOutcome(const Text& address, const FetchOptions& options);

// The body whatever the status, or the empty text on any failure; the
// default limits.
inline Text FetchPage(const Text& address) { return FetchPageWithOutcome(address, FetchOptions{}).body; }

}  // namespace lichuan
