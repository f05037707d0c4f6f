#pragma once
// FetchPage: one synchronous HTTP GET, the body returned as a Text in the ANSI
// code page. Every failure gives the empty text. The platform's form of it
// lives in page_fetch_curl.cpp (portable, libcurl) or page_fetch_xmlhttp.cpp
// (Windows, the system's scriptable HTTP request component).

#include <chrono>
#include <functional>
#include <string>

#include "text/text_operations.h"

namespace lichuan {

struct FetchOptions {
  // Bounds the whole fetch, converting the page included; connecting takes
  // at most 15 s of it. Anything below 1 ms counts as 1 ms.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // libcurl only: runs the prepared transfer (a CURL* easy handle) to its end
  // and returns its CURLcode, in place of curl_easy_perform on the calling
  // thread. A caller that pools connections across threads sets it.
  std::function<int(void* transfer)> perform{};
};

struct FetchOutcome {
  Text body;            // empty on failure
  std::string failure;  // why the request failed (UTF-8); empty when it completed
  long status = 0;           // the final response's HTTP status, 0 when there was none
  std::string finalAddress{};  // where the page came from after redirects (UTF-8), or empty
  std::string charset{};       // the character set the body was decoded from, or empty
  std::string retryAfter{};    // the final response's Retry-After header, as sent, or empty
};

// The body whatever the status, or the empty text on any failure.
Text FetchPage(const Text& address);

// The same request with explicit limits, telling why it failed.
FetchOutcome FetchPageWithOutcome(const Text& address, const FetchOptions& options);

}  // namespace lichuan
