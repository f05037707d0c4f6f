#pragma once
// Asking a file's server about the file without downloading it: a HEAD
// request, and where that fails, answers 4xx or 5xx or gives no size, one
// GET of the first byte (Range: bytes=0-0). Whatever the server sends, at
// most kFileCheckBodyBytes of any one body are read (a redirect's, an error
// page's, the file's), and at most kFileCheckHeaderBytes of headers, chunk
// extensions and trailers for each request with its redirects; the
// transfer is dropped at either bound. Redirects are followed as for pages.
// A HEAD's connection is not kept, since a server may send a body after
// its answer. ftp:// addresses are asked for their size. (Windows asks
// through its HTTP component: see fetch/xmlhttp/file_check.cpp for what it
// cannot do.)

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/page_fetch.h"

namespace lichuan {

// The most bytes of any one body the check reads before it drops a transfer.
inline constexpr size_t kFileCheckBodyBytes = 1024;
// The most bytes of headers, chunk-size lines (their extensions included)
// and trailers one request reads, over all the responses it is given.
inline constexpr size_t kFileCheckHeaderBytes = 64u << 10;

struct FileFacts {
  std::string failure;            // why no answer came (UTF-8); empty when one did
  bool failureLasts = false;      // asking again would fail the same way
  long status = 0;                // the final HTTP status; 0 for none (or ftp)
  std::optional<long long> size;  // Content-Length of a 200, the total of a 206's Content-Range
  std::string type;               // the media type, lower case, without parameters; empty when absent
  std::string name;               // from Content-Disposition, else the address's last path segment
  std::string address;            // the address after redirects (UTF-8)
  std::string retryAfter;         // the final response's Retry-After, as sent
  int requests = 0;               // requests made: 1, or 2 with the ranged GET
  bool conflictingSizes = false;  // Content-Length values that disagree
};

// The facts about the file at `address` (UTF-8). `options` as for page
// fetches: the time-out bounds each request, the proxy and perform apply;
// cookies are not sent.
FileFacts CheckFileFacts(const std::string& address, const FetchOptions& options);

// Whether an address's file passed its check: the empty string, or why not,
// beginning "file: " ("file: HTTP 404", "file: no content (HTTP 204)",
// "file: conflicting sizes", "file: a text/html page, not a file", "file:
// empty (0 bytes)", "file: fetch failed: ...").
std::string FileCheckFailure(const FileFacts& facts);

// Every value a response gave for a header name, in the order sent.
using HeaderValues = std::function<std::vector<std::string>(std::string_view name)>;

// Fills the status, name, type, size and Retry-After of `facts` from the
// final response's status and headers, the same on every platform.
void ReadFileHeaders(long status, const HeaderValues& values, FileFacts& facts);

}  // namespace lichuan
