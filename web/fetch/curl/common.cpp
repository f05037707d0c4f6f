#include "web/fetch/curl/common.h"

#include "text/text_operations.h"

namespace lichuan {
namespace {

// Cookies live in the resolution's CookieJar, never in the handle; no cache
// is ever switched on.
class CurlSession {
 public:
  CurlSession() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    handle_ = initialised ? curl_easy_init() : nullptr;
  }
  ~CurlSession() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
  }
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CURL* handle() const { return handle_; }

 private:
  CURL* handle_;
};

}  // namespace

CURL* ThreadCurlHandle() {
  thread_local CurlSession session;
  return session.handle();
}

void FollowRedirectsSafely(CURL* curl, bool https) {
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
}

std::string CurlProxy(const std::string& chosen) {
  if (chosen == "direct://") return "";
  if (chosen.starts_with("socks5://")) return "socks5h://" + chosen.substr(9);
  return chosen;
}

void UseProxyAndAuthorities(CURL* curl, const FetchOptions& options, const std::string& url,
                            std::chrono::steady_clock::time_point lookupDeadline) {
  const std::string chosen = options.proxyFor ? options.proxyFor(url, lookupDeadline) : "";
  if (!chosen.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, CurlProxy(chosen).c_str());
    // The desktop's answer already weighed its own exceptions; no_proxy from
    // the environment has no further say.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  }
  if (!options.certificateAuthorities.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.certificateAuthorities.c_str());
}

namespace {

CURLcode Perform(CURL* curl, const FetchOptions& options, const std::string& url) {
  return options.perform ? static_cast<CURLcode>(options.perform(curl, url)) : curl_easy_perform(curl);
}

// Whether a transfer that ended with `code` failed on a connection it
// reused, reading there something that is not the start of a response. A
// redirect refused for its scheme fails as CURLE_UNSUPPORTED_PROTOCOL too,
// but after a response, whose status it keeps.
bool FailedOnStaleConnection(CURL* curl, CURLcode code) {
  if (code != CURLE_UNSUPPORTED_PROTOCOL && code != CURLE_WEIRD_SERVER_REPLY) return false;
  long connects = -1;
  long status = -1;
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return connects == 0 && (status == 0 || code == CURLE_WEIRD_SERVER_REPLY);
}

}  // namespace

CURLcode PerformOnSoundConnection(CURL* curl, const FetchOptions& options, const std::string& url,
                                  std::chrono::steady_clock::time_point deadline,
                                  const std::function<void()>& restart) {
  const CURLcode code = Perform(curl, options, url);
  if (!FailedOnStaleConnection(curl, code)) return code;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return code;
  restart();
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  return Perform(curl, options, url);
}

}  // namespace lichuan
