// FetchSmallFile on libcurl, with the page fetch's handle and its rules for
// redirects, the proxy and certificates.
#include "web/small_file_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "web/fetch/curl/common.h"

namespace lichuan {
namespace {

// The response headers of every response on the way count against this.
constexpr size_t kMaxHeaderBytes = 64u << 10;
// Caps the connect phase at 15 seconds even when the deadline leaves longer, so a silent server
// cannot take the whole budget before the transfer starts.
constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(15);

// Holds the body up to maxBytes and counts header bytes; a callback that returns anything other
// than the byte count it was given makes libcurl end the transfer with an error, and the two flags
// tell which limit was hit.
struct Sink {
  size_t maxBytes = 0;
  std::string body;
  size_t headerBytes = 0;
  bool tooLarge = false;
  bool headersTooLarge = false;

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<Sink*>(self);
    const size_t length = size * count;
    // With maxBytes 1024 and 1000 bytes held, a 100-byte chunk gives 1100 > 1024 and is refused; a
    // body of exactly maxBytes is accepted.
    if (sink.body.size() + length > sink.maxBytes) {
      sink.tooLarge = true;
      return 0;
    }
    sink.body.append(data, length);
    return length;
  }

  static size_t Header(char*, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<Sink*>(self);
    sink.headerBytes += size * count;
    if (sink.headerBytes > kMaxHeaderBytes) {
      sink.headersTooLarge = true;
      return 0;
    }
    return size * count;
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // If curl_slist_append fails it returns null; keeping the old pointer leaves the list intact,
  // and only that line is dropped.
  void Add(const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  }
};

std::string ResponseHeader(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  // A request index of -1 asks for the last response in a redirect chain, and index 0 for the
  // header's first occurrence.
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return "";
  // A validator goes back to the server in a header of its own: one line.
  const std::string value = header->value;
  // A value with a line break or over 1024 bytes is treated as absent.
  return value.find_first_of("\r\n") == std::string::npos && value.size() <= 1024 ? value : "";
}

// 65536 gives "64 KiB", while 1500 and 0 give "1500 bytes" and "0 bytes".
std::string SizeText(size_t bytes) {
  return bytes >= 1024 && bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                                            : std::to_string(bytes) + " bytes";
}

}  // namespace

SmallFileOutcome FetchSmallFile(const SmallFileRequest& request, const FetchOptions& transport) {
  SmallFileOutcome outcome;
  CURL* curl = ThreadCurlHandle();
  if (curl == nullptr) {
    outcome.failure = "libcurl could not be initialised";
    return outcome;
  }
  const auto now = std::chrono::steady_clock::now();
  // A deadline already passed fails before any option is set on the shared handle.
  if (now >= request.deadline) {
    outcome.failure = "no time left";
    return outcome;
  }
  Sink sink;
  sink.maxBytes = request.maxBytes;
  HeaderList headers;
  if (!request.etag.empty()) headers.Add("If-None-Match: " + request.etag);
  if (!request.lastModified.empty()) headers.Add("If-Modified-Since: " + request.lastModified);
  char errorDetail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  FollowRedirectsSafely(curl, IsHttps(request.url));
  // Refuses early a body whose announced size is over the limit; Sink::Write also covers bodies
  // sent without a size.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Sink::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorDetail);
  if (headers.list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(request.deadline - now);
  // Proxy discovery gets at most a quarter of the time left: with 8 s left it gets 2 s, unless
  // kMaxProxyLookupTime is shorter.
  UseProxyAndAuthorities(curl, transport, request.url, now + std::min(kMaxProxyLookupTime, left / 4));
  // The time is measured again after the proxy lookup, and kept at 1 ms at least because 0 would
  // mean no time-out to libcurl.
  const auto rest = std::max(
      std::chrono::ceil<std::chrono::milliseconds>(request.deadline - std::chrono::steady_clock::now()),
      std::chrono::milliseconds(1));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(rest.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(rest, kMaxConnectTime).count()));

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (code == CURLE_OK) {
    outcome.etag = ResponseHeader(curl, "ETag");
    outcome.lastModified = ResponseHeader(curl, "Last-Modified");
  }
  curl_easy_reset(curl);  // drops the pointers to this call's locals; keeps the connections
  if (code != CURLE_OK) {
    // Checked first because a refusal in Sink::Write surfaces as a plain write error.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
      outcome.failure = "larger than " + SizeText(request.maxBytes);
    else if (sink.headersTooLarge)
      outcome.failure = "the response headers are larger than 64 KiB";
    else if (code == CURLE_UNSUPPORTED_PROTOCOL && IsHttps(request.url))
      outcome.failure = "refused a redirect from https to another scheme";
    else if (code == CURLE_OPERATION_TIMEDOUT)
      outcome.failure = "not received whole in time";
    else
      outcome.failure = errorDetail[0] != '\0' ? errorDetail : curl_easy_strerror(code);
    return outcome;
  }
  // A 304 means not modified only when a validator was sent; otherwise it fails below like any
  // status other than 200.
  if (outcome.status == 304 && (!request.etag.empty() || !request.lastModified.empty())) {
    outcome.notModified = true;
    return outcome;
  }
  if (outcome.status != 200) {
    outcome.failure = "HTTP status " + std::to_string(outcome.status);
    return outcome;
  }
  outcome.bytes = std::move(sink.body);
  return outcome;
}

}  // namespace lichuan
