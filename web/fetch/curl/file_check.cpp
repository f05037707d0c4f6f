// The file check on libcurl: HEAD, then where needed a GET of the first byte;
// ftp:// through libcurl's size request. Redirects are followed here, one
// transfer each, and not by libcurl, which reads a redirect's body to its
// end, whatever its size, to keep the connection. A chunked body reaches the
// callbacks as sent (libcurl's decoding is off), so that its chunk-size
// lines and trailers are counted with the headers and its data with the
// body: no part of an answer is read without a bound.
#include "web/file_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "text/ascii.h"
#include "web/fetch/curl/chunk_framing.h"
#include "web/fetch/curl/common.h"
#include "web/fetch/curl/request_url.h"
#include "web/file_headers.h"

namespace lichuan {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(15);
// The longest trailer line read. libcurl keeps one trailer line to a
// bound of its own (4 KiB in 7.88), beyond which it says no more than "Out
// of memory"; the line is refused here first, for what it is.
constexpr size_t kMaxTrailerLineBytes = 4000;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

enum class Request { Head, FirstByte, FtpSize };

// Which part of an answer passed kFileCheckHeaderBytes.
enum class Overflow { None, Headers, ChunkSizeLines, Trailers, TrailerLine };

// One response as it arrives: its headers and chunk framing counted against
// the request's budget, its body against its own.
struct Response {
  explicit Response(size_t& requestHeaderBytes) : headerBytes(&requestHeaderBytes) {}

  size_t* headerBytes;  // the request's, over all its responses
  size_t bodyBytes = 0;
  bool chunked = false;
  ChunkFraming framing;
  bool bodyCut = false;  // dropped on purpose after enough body
  Overflow overflow = Overflow::None;

  bool CountHeaderBytes(size_t length, Overflow where) {
    *headerBytes += length;
    if (*headerBytes <= kFileCheckHeaderBytes) return true;
    overflow = where;
    return false;
  }

  // Every header line of this response and of the 1xx answers before it.
  static size_t Header(char* data, size_t size, size_t count, void* self) {
    auto& response = *static_cast<Response*>(self);
    const size_t length = size * count;
    if (!response.CountHeaderBytes(length, Overflow::Headers)) return 0;
    std::string line(data, length);
    if (line.starts_with("HTTP/")) {
      response.chunked = false;  // a new response, after a 1xx
    } else if (StartsWithIgnoringCase(line, "transfer-encoding:")) {
      for (char& c : line) c = AsciiLower(c);
      response.chunked = response.chunked || line.find("chunked") != std::string::npos;
    }
    return length;
  }

  // Returning less than given makes curl abort the transfer.
  static size_t Body(char* data, size_t size, size_t count, void* self) {
    auto& response = *static_cast<Response*>(self);
    const size_t length = size * count;
    size_t bodyData = length;
    if (response.chunked) {
      const ChunkBytes split = response.framing.Take(std::string_view(data, length));
      const bool trailers = response.framing.InTrailers() || response.framing.Ended();
      if (!response.CountHeaderBytes(split.framing, trailers ? Overflow::Trailers : Overflow::ChunkSizeLines))
        return 0;
      if (response.framing.LongestTrailerLine() > kMaxTrailerLineBytes) {
        response.overflow = Overflow::TrailerLine;
        return 0;
      }
      bodyData = split.data;
    }
    response.bodyBytes += bodyData;
    if (response.bodyBytes >= kFileCheckBodyBytes) {
      response.bodyCut = true;
      return 0;
    }
    return length;
  }
};

std::vector<std::string> CurlHeaderValues(CURL* curl, std::string_view name) {
  std::vector<std::string> values;
  const std::string key(name);
  curl_header* header = nullptr;
  for (size_t index = 0; curl_easy_header(curl, key.c_str(), index, CURLH_HEADER, -1, &header) == CURLHE_OK &&
                         header != nullptr;
       ++index) {
    values.emplace_back(header->value);
    if (index + 1 >= header->amount) break;
  }
  return values;
}

// Why a transfer failed, and whether asking again would fail the same way.
void NoteFailure(CURLcode code, const Response& response, const char* errorDetail, FileFacts& facts) {
  facts.failureLasts = true;
  switch (response.overflow) {
    case Overflow::Headers: facts.failure = "the response headers are larger than 64 KiB"; return;
    case Overflow::ChunkSizeLines:
      facts.failure = "the response's chunk extensions are larger than 64 KiB";
      return;
    case Overflow::Trailers: facts.failure = "the response trailers are larger than 64 KiB"; return;
    case Overflow::TrailerLine: facts.failure = "a response trailer is longer than 4000 bytes"; return;
    case Overflow::None: break;
  }
  facts.failure = errorDetail[0] != '\0' ? errorDetail : curl_easy_strerror(code);
  facts.failureLasts = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT ||
                       code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_REMOTE_FILE_NOT_FOUND;
}

// Sets `curl` up for one request to `url`, within `deadline`.
void SetUp(CURL* curl, CURLU* url, const std::string& urlText, Request kind, const FetchOptions& options,
           Clock::time_point deadline, Response& response, char* errorDetail) {
  const auto now = Clock::now();
  const auto left =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(1));
  curl_easy_setopt(curl, CURLOPT_CURLU, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kind == Request::FtpSize ? "ftp" : "http,https");
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(left, kMaxConnectTime).count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Response::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Response::Body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorDetail);
  // The body as sent: chunk framing counted, nothing decompressed.
  curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
  if (kind == Request::FirstByte) {
    curl_easy_setopt(curl, CURLOPT_RANGE, "0-0");
    // Read the socket in small pieces, so that little more than the 1 KiB
    // kept is taken from a server that ignores the range.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  } else {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  // A server may send a body after its answer to a HEAD, where the next
  // request on the connection would read it as its own answer: the
  // connection is closed, unless the one who reuses it looks first.
  if (kind == Request::Head && !options.checksIdleConnections)
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  UseProxyAndAuthorities(curl, options, urlText, now + std::min(kMaxProxyLookupTime, left / 4));
}

// A redirect's target, or why it is not followed.
struct Redirect {
  std::string target;
  std::string refusal;
};

// Where a 3xx answer to `url` with a Location leads: resolved against `url`
// as libcurl resolves it when it follows (which it does only for a transfer
// that ended well, where this one may have been dropped for its body).
Redirect RedirectFrom(CURL* curl, CURLU* url, long status, bool fromHttps) {
  if (status < 300 || status > 399) return {};
  const std::vector<std::string> locations = CurlHeaderValues(curl, "Location");
  if (locations.empty() || locations.front().empty()) return {};
  CurlUrl next(curl_url_dup(url));
  char* resolved = nullptr;
  if (!next ||
      curl_url_set(next.get(), CURLUPART_URL, locations.front().c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) != CURLUE_OK ||
      curl_url_get(next.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
    return {"", "the redirect's address is malformed"};
  const std::string target(resolved);
  curl_free(resolved);
  // As for pages: from an https address, only https.
  if (fromHttps && !IsHttps(target)) return {"", "refused a redirect from https to another scheme"};
  if (!IsHttps(target) && !StartsWithIgnoringCase(target, "http://"))
    return {"", "refused a redirect to a scheme other than http and https"};
  return {target, ""};
}

// One request, its redirects followed; fills `facts` from its final response.
void Ask(const std::string& address, Request kind, const FetchOptions& options, FileFacts& facts) {
  facts = FileFacts{};
  facts.address = address;
  CURL* curl = ThreadCurlHandle();
  if (curl == nullptr) {
    facts.failure = "libcurl could not be initialised";
    facts.failureLasts = true;
    return;
  }
  const auto deadline = Clock::now() + std::max(options.timeout, std::chrono::milliseconds(1));
  const bool https = IsHttps(address);
  size_t headerBytes = 0;
  std::string at = address;
  for (long redirects = 0;; ++redirects) {
    CurlUrl url(curl_url());
    if (!url) {
      facts.failure = "out of memory";
      return;
    }
    if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, at.c_str(), CURLU_PATH_AS_IS);
        rc != CURLUE_OK) {
      facts.failure = std::string("malformed address: ") + curl_url_strerror(rc);
      facts.failureLasts = true;
      return;
    }
    const size_t headerBytesBefore = headerBytes;
    Response response(headerBytes);
    char errorDetail[CURL_ERROR_SIZE] = "";
    SetUp(curl, url.get(), at, kind, options, deadline, response, errorDetail);
    const CURLcode code = PerformOnSoundConnection(curl, options, at, deadline, [&] {
      headerBytes = headerBytesBefore;
      response = Response(headerBytes);
      errorDetail[0] = '\0';
    });
    facts.address = at;
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && response.bodyCut)) {
      NoteFailure(code, response, errorDetail, facts);
      curl_easy_reset(curl);
      return;
    }
    if (kind == Request::FtpSize) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        facts.size = static_cast<long long>(length);
      curl_easy_reset(curl);
      break;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const Redirect redirect = RedirectFrom(curl, url.get(), status, https);
    if (redirect.target.empty() && redirect.refusal.empty())
      ReadFileHeaders(
          status, [curl](std::string_view name) { return CurlHeaderValues(curl, name); }, facts);
    curl_easy_reset(curl);  // drops the pointers to this call's locals; keeps the connections
    if (!redirect.refusal.empty() || (!redirect.target.empty() && redirects == kMaxRedirects)) {
      facts.failure = !redirect.refusal.empty()
                          ? redirect.refusal
                          : "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed";
      facts.failureLasts = true;
      return;
    }
    if (redirect.target.empty()) break;
    at = redirect.target;
  }
  if (facts.name.empty()) facts.name = LastPathSegment(facts.address);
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
    facts.requests = 1;
    return facts;
  }
  Ask(request.url, Request::Head, options, facts);
  facts.requests = 1;
  // Some servers refuse HEAD or answer it wrongly: a GET of the first byte
  // decides then. A failure that would recur (a refused redirect) does not,
  // nor sizes that disagree.
  const bool headDecides = facts.failure.empty()
                               ? facts.status < 400 && (facts.size.has_value() || facts.conflictingSizes)
                               : facts.failureLasts;
  if (headDecides) return facts;
  Ask(request.url, Request::FirstByte, options, facts);
  facts.requests = 2;
  return facts;
}

}  // namespace lichuan
