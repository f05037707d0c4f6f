#pragma once
// What every libcurl transfer of the program shares: the thread's easy
// handle (and so its connections), the rules for redirects and the proxy.
// Used by the libcurl files alone.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "web/download_address.h"
#include "web/page_fetch.h"

namespace lichuan {

inline constexpr long kMaxRedirects = 10;

// The calling thread's easy handle, made on first use and kept, so that a
// connection to the same host is reused from one request to the next; null
// when libcurl could not be set up. A caller resets it when done.
CURL* ThreadCurlHandle();

// Redirects followed, at most kMaxRedirects, over http and https, except
// that an address asked for over TLS is never replaced by one that anyone on
// the path could write: from https, only https.
void FollowRedirectsSafely(CURL* curl, bool https);

// The proxy for libcurl from the desktop's answer ("" for none; a SOCKS 5
// proxy resolves the host name itself, as browsers have it do).
std::string CurlProxy(const std::string& chosen);

// The proxy that options.proxyFor chooses for `url` (its look-up ends by
// `lookupDeadline`) and the certificate authorities of `options`, set on
// `curl`; without a choice, libcurl reads the proxy environment itself.
void UseProxyAndAuthorities(CURL* curl, const FetchOptions& options, const std::string& url,
                            std::chrono::steady_clock::time_point lookupDeadline);

// Performs the transfer set up on `curl`, through options.perform where
// given. A connection kept from an earlier transfer can hold bytes its
// server sent late (a body after the answer to a HEAD); a transfer that
// reused one and found no HTTP response where its own should begin ("Received
// HTTP/0.9", a malformed status line) is performed once more on a new
// connection, as browsers do, after `restart` has dropped what the first
// attempt collected. The second attempt has what is left until `deadline`.
CURLcode PerformOnSoundConnection(CURL* curl, const FetchOptions& options, const std::string& url,
                                  std::chrono::steady_clock::time_point deadline,
                                  const std::function<void()>& restart);

}  // namespace lichuan
