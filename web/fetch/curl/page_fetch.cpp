// FetchPage on libcurl: a GET of the address as a browser would send it,
// redirects followed (never from https down to http), cookies kept for the
// resolution, compressed bodies decoded, the body's character set detected
// and the text converted to CP936. Whatever the server sends counts against
// one budget of bytes (headers, trailers and the decompressed body) and one
// deadline (the transfer and the conversion).
#include "web/page_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "encoding/body_decoding.h"
#include "encoding/cp936_utf8.h"
#include "web/fetch/curl/common.h"
#include "web/fetch/curl/request_url.h"

namespace lichuan {
namespace {

// Response headers, trailers and the decompressed body together; also the
// most the converted text may grow to.
constexpr size_t kMaxResponseBytes = kMaxPageBytes;
constexpr std::chrono::milliseconds kMaxConnectTime = std::chrono::seconds(15);
// What libcurl 8.6 and later say of a header line over their limit, where
// older versions say CURLE_OUT_OF_MEMORY (CURLE_TOO_LARGE, by number: the
// name is missing from older headers).
constexpr CURLcode kCurlTooLarge = static_cast<CURLcode>(100);

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The body as it arrives. A small page grows as any string does; one that
// passes 1 MiB moves once into room reserved for the whole budget, which
// the system backs with memory only as it is written, so it never moves
// again. A string that went on doubling would hold a large page twice while
// copying it.
class ResponseBody {
 public:
  void Append(const char* data, size_t length) {
    if (text_.size() + length > kSmallBytes && text_.capacity() < kMaxResponseBytes)
      text_.reserve(kMaxResponseBytes);
    text_.append(data, length);
  }
  const std::string& Received() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  static constexpr size_t kSmallBytes = 1u << 20;
  std::string text_;
};

struct ResponseSink {
  ResponseBody body;
  size_t received = 0;  // headers, trailers and body so far
  bool overflowed = false;
  bool inHeaders = false;  // a status line came, and not yet the blank line after the headers
  std::string location;    // the last redirect's target, cut short, to name a refused one

  bool Count(size_t length) {
    received += length;
    overflowed = overflowed || received > kMaxResponseBytes;
    return !overflowed;
  }

  // Returning less than given makes curl abort the transfer.
  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<ResponseSink*>(self);
    const size_t length = size * count;
    if (!sink.Count(length)) return 0;
    sink.body.Append(data, length);
    return length;
  }

  // Called for every header line of every response, and for the trailers of
  // a chunked body, which libcurl would otherwise keep without limit.
  static size_t Header(char* data, size_t size, size_t count, void* self) {
    auto& sink = *static_cast<ResponseSink*>(self);
    const size_t length = size * count;
    if (!sink.Count(length)) return 0;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) sink.inHeaders = true;
    if (line == "\r\n" || line == "\n") sink.inHeaders = false;
    if (StartsWithIgnoringCase(line, "location:")) {
      line.remove_prefix(9);
      while (!line.empty() && IsSpaceOrTab(line.front())) line.remove_prefix(1);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      sink.location.assign(line.substr(0, 200));
    }
    return length;
  }
};

// The status, the address after redirects and Retry-After of the response
// just received, for a person or a retry to go by.
void ReadResponseFacts(CURL* curl, FetchOutcome& outcome) {
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
  const char* effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    outcome.finalAddress = effective;
  curl_header* header = nullptr;
  if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
    outcome.retryAfter = header->value;
}

}  // namespace

struct CookieJar::State {
  CURLSH* share = nullptr;
};

CookieJar::CookieJar() : state_(std::make_unique<State>()) {
  if (CURLSH* share = curl_share_init(); share != nullptr) {
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    state_->share = share;
  }
}

CookieJar::~CookieJar() {
  if (state_->share != nullptr) curl_share_cleanup(state_->share);
}

FetchOutcome FetchPageWithOutcome(const Text& address, const FetchOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  FetchOutcome outcome;
  const auto lasting = [&outcome](std::string why) {
    outcome.failure = std::move(why);
    outcome.failureLasts = true;
    return outcome;
  };
  if (address.empty()) return lasting("the address is empty");
  const RequestUrl request = RequestUrlFor(Utf8FromCp936(address));
  if (request.url.empty()) return lasting(request.failure);
  const std::string& urlText = request.url;
  const bool https = IsHttps(urlText);

  // Parsed up front so that a malformed address (no scheme, a bad port, ...)
  // fails here with a clear reason instead of being guessed at.
  CurlUrl url(curl_url());
  if (!url) return lasting("out of memory");
  // The path goes out as given: "." and ".." segments are not resolved away.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, urlText.c_str(), CURLU_PATH_AS_IS);
      rc != CURLUE_OK)
    return lasting(std::string("malformed address: ") + curl_url_strerror(rc));

  CURL* curl = ThreadCurlHandle();
  if (curl == nullptr) return lasting("libcurl could not be initialised");

  ResponseSink sink;
  char errorDetail[CURL_ERROR_SIZE] = "";
  // libcurl reads a time-out of 0 as none at all.
  const auto timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  const auto deadline = started + timeout;
  curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  FollowRedirectsSafely(curl, https);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ResponseSink::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ResponseSink::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorDetail);
  if (options.cookies != nullptr && options.cookies->state()->share != nullptr) {
    curl_easy_setopt(curl, CURLOPT_SHARE, options.cookies->state()->share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
  }
  UseProxyAndAuthorities(curl, options, urlText, started + std::min(kMaxProxyLookupTime, timeout / 4));
  // The request has what is left of the fetch's time once the proxy is known.
  const auto left =
      std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
               std::chrono::milliseconds(1));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(left, kMaxConnectTime).count()));

  const CURLcode code = PerformOnSoundConnection(curl, options, urlText, deadline, [&] {
    sink = ResponseSink{};
    errorDetail[0] = '\0';
  });
  const char* contentTypeInfo = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentTypeInfo);
  const std::string contentType = contentTypeInfo != nullptr ? contentTypeInfo : "";
  ReadResponseFacts(curl, outcome);
  // Switching the engine off while the jar is attached drops the handle's
  // list of cookie files and leaves the cookies in the jar; detaching it
  // then leaves none in the handle.
  if (options.cookies != nullptr) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_setopt(curl, CURLOPT_SHARE, nullptr);
  curl_easy_reset(curl);  // drops the pointers to this call's locals; keeps the connections
  if (code != CURLE_OK) {
    // The first address is https, which is allowed, so only a redirect can
    // lead to a scheme that is not.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && https)
      return lasting("refused a redirect from https to " + sink.location);
    if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED)
      return lasting("the response is larger than 32 MiB");
    // libcurl reads no header line over 100 KiB (a cookie far beyond what
    // any browser keeps, say) and says only "Out of memory"; the same
    // response would fail the same way again.
    if ((code == CURLE_OUT_OF_MEMORY || code == kCurlTooLarge) && sink.inHeaders)
      return lasting("a response header line is longer than 100 KiB, more than can be read");
    outcome.failure = errorDetail[0] != '\0' ? errorDetail : curl_easy_strerror(code);
    // What a host that is down or slow would not change: the address, the
    // redirects it leads through, the certificate.
    outcome.failureLasts = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT ||
                           code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_PEER_FAILED_VERIFICATION;
    return outcome;
  }

  const BodyCharset chosen = ChooseBodyCharset(sink.body.Received(), contentType);
  outcome.charset = CharsetName(chosen.charset);
  // The page becomes the text in the buffer it was received in.
  outcome.body = sink.body.Take();
  switch (DecodeBodyInPlace(outcome.body, chosen, {kMaxResponseBytes, deadline})) {
    case ConversionStatus::Converted: break;
    case ConversionStatus::TooLarge: return lasting("the page is larger than 32 MiB once converted");
    case ConversionStatus::TimedOut: return lasting("timed out while converting the page");
  }
  return outcome;
}

}  // namespace lichuan
