#pragma once
// FetchPage: one synchronous HTTP GET, the body returned as a Text in the ANSI
// code page. Every failure gives the empty text. The platform's form of it
// lives in page_fetch_curl.cpp (portable, libcurl) or page_fetch_xmlhttp.cpp
// (Windows, the system's scriptable HTTP request component).

#include <chrono>
#include <string>

#include "text/text_operations.h"

namespace lichuan {

struct FetchOptions {
  // Bounds the whole fetch, converting the page included; connecting takes
  // at most 15 s of it. Anything below 1 ms counts as 1 ms.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct FetchOutcome {
  Text body;            // empty on failure
  std::string failure;  // why the request failed (UTF-8); empty when it completed
};

// The body whatever the status, with explicit limits, telling why it failed.
FetchOutcome FetchPageWithOutcome(const Text& address, const FetchOptions& options);

// The body whatever the status, or the empty text on any failure; the
// default limits.
inline Text FetchPage(const Text& address) { return FetchPageWithOutcome(address, FetchOptions{}).body; }

}  // namespace lichuan
