// The file check on libcurl: HEAD, then where needed a GET of the first byte
// cut off after kFileCheckBodyBytes; ftp:// through libcurl's size request.
// Headers count against a budget too, so a server that sends them without
// end costs no more than that.
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "web/curl_common.h"
#include "web/file_check.h"
#include "web/file_headers.h"
#include "web/request_url.h"

namespace lichuan {
namespace {

constexpr size_t kMaxHeaderBytes = 64u << 10;
constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(15);

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct Sink {
  size_t headerBytes = 0;
  size_t bodyBytes = 0;
  bool headersOverflowed = false;
  bool bodyCut = false;  // the transfer was dropped on purpose after enough body

  static size_t Header(char*, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<Sink*>(self);
    sink.headerBytes += size * count;
    if (sink.headerBytes > kMaxHeaderBytes) {
      sink.headersOverflowed = true;
      return 0;
    }
    return size * count;
  }
  // Returning less than given makes curl abort the transfer.
  static size_t Body(char*, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<Sink*>(self);
    sink.bodyBytes += size * count;
    if (sink.bodyBytes >= kFileCheckBodyBytes) {
      sink.bodyCut = true;
      return 0;
    }
    return size * count;
  }
};

std::string LastHeader(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return "";
  return header->value;
}

enum class Request { Head, FirstByte, FtpSize };

// One request; fills `facts` from its final response.
void Ask(const std::string& url, Request kind, const FetchOptions& options, FileFacts& facts) {
  facts = FileFacts{};
  facts.address = url;
  CurlUrl parsed(curl_url());
  if (!parsed) {
    facts.failure = "out of memory";
    return;
  }
  if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
      rc != CURLUE_OK) {
    facts.failure = std::string("malformed address: ") + curl_url_strerror(rc);
    facts.failureLasts = true;
    return;
  }
  CURL* curl = ThreadCurlHandle();
  if (curl == nullptr) {
    facts.failure = "libcurl could not be initialised";
    facts.failureLasts = true;
    return;
  }
  Sink sink;
  char errorDetail[CURL_ERROR_SIZE] = "";
  const auto timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  const bool https = IsHttps(url);
  curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kind == Request::FtpSize ? "ftp" : "http,https");
  if (kind != Request::FtpSize) FollowRedirectsSafely(curl, https);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(timeout, kMaxConnectTime).count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Sink::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::Body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorDetail);
  if (kind == Request::FirstByte) {
    curl_easy_setopt(curl, CURLOPT_RANGE, "0-0");
    // Read the socket in small pieces, so that little more than the 1 KiB
    // kept is taken from a server that ignores the range.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  } else {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  UseProxyAndAuthorities(curl, options, url,
                         std::chrono::steady_clock::now() + std::min(kMaxProxyLookupTime, timeout / 4));

  const CURLcode code =
      options.perform ? static_cast<CURLcode>(options.perform(curl, url)) : curl_easy_perform(curl);
  ++facts.requests;
  const char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    facts.address = effective;
  if (kind == Request::FtpSize) {
    curl_off_t length = -1;
    if (code == CURLE_OK &&
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      facts.size = static_cast<long long>(length);
  } else if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.bodyCut)) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &facts.status);
    const std::string disposition = LastHeader(curl, "Content-Disposition");
    if (!disposition.empty()) facts.name = ContentDispositionName(disposition);
    facts.type = MediaType(LastHeader(curl, "Content-Type"));
    facts.retryAfter = LastHeader(curl, "Retry-After");
    if (facts.status == 206)
      facts.size = ContentRangeTotal(LastHeader(curl, "Content-Range"));
    else if (facts.status == 200)
      facts.size = ContentLengthValue(LastHeader(curl, "Content-Length"));
  }
  curl_easy_reset(curl);  // drops the pointers to this call's locals; keeps the connections
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.bodyCut)) {
    if (facts.name.empty()) facts.name = LastPathSegment(facts.address);
    return;
  }
  facts.status = 0;
  facts.size.reset();
  if (code == CURLE_UNSUPPORTED_PROTOCOL && https) {
    facts.failure = "refused a redirect from https to another scheme";
    facts.failureLasts = true;
  } else if (sink.headersOverflowed) {
    facts.failure = "the response headers are larger than 64 KiB";
    facts.failureLasts = true;
  } else {
    facts.failure = errorDetail[0] != '\0' ? errorDetail : curl_easy_strerror(code);
    facts.failureLasts = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT ||
                         code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_PEER_FAILED_VERIFICATION ||
                         code == CURLE_REMOTE_FILE_NOT_FOUND;
  }
}

}  // namespace

FileFacts CheckFileFacts(const std::string& address, const FetchOptions& options) {
  FileFacts facts;
  const RequestUrl request = RequestUrlFor(address);
  if (request.url.empty()) {
    facts.address = address;
    facts.failure = request.failure;
    facts.failureLasts = true;
    return facts;
  }
  if (request.url.size() >= 6 && request.url.compare(0, 6, "ftp://") == 0) {
    Ask(request.url, Request::FtpSize, options, facts);
    return facts;
  }
  Ask(request.url, Request::Head, options, facts);
  // Some servers refuse HEAD or answer it wrongly: a GET of the first byte
  // decides then. A failure that would recur (a refused redirect) does not.
  const bool headDecides =
      facts.failure.empty() ? facts.status < 400 && facts.size.has_value() : facts.failureLasts;
  if (headDecides) return facts;
  Ask(request.url, Request::FirstByte, options, facts);
  facts.requests = 2;
  return facts;
}

}  // namespace lichuan
