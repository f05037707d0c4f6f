#include "text/text_operations.h"
#include "web/curl_common.h"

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

}  // namespace lichuan
