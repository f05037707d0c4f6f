#pragma once
// FetchSmallFile: the bytes of a small file as the server sends them, not
// converted, through the page fetch's transport (its proxy rules, TLS checks
// and redirects: at most 10, from https only to https), under a bound of
// bytes and a deadline; a conditional GET when the caller has validators of
// a copy it keeps. For a signed marker table and its signature. The
// platform's form lives in fetch/curl/small_file_fetch.cpp or
// fetch/xmlhttp/small_file_fetch.cpp.

#include <chrono>
#include <string>

#include "web/page_fetch.h"

namespace lichuan {

struct SmallFileRequest {
  std::string url;  // http or https, UTF-8
  size_t maxBytes = 0;
  std::chrono::steady_clock::time_point deadline;
  // Of the copy kept, sent as If-None-Match and If-Modified-Since when set.
  std::string etag{};
  std::string lastModified{};
};

struct SmallFileOutcome {
  std::string bytes;
  std::string failure;       // empty when a 200 or a 304 came whole
  bool notModified = false;  // a 304: the copy kept is current
  long status = 0;
  std::string etag;  // the 200's validators, for the next request
  std::string lastModified;
};

// `transport` gives the proxy choice and the certificate authorities; its
// time-out is not used (the request's deadline bounds the fetch).
SmallFileOutcome FetchSmallFile(const SmallFileRequest& request, const FetchOptions& transport);

}  // namespace lichuan
