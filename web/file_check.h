#pragma once
// Asking a file's server about the file without downloading it: a HEAD
// request, and where that fails, answers 4xx or 5xx or gives no size, one
// GET of the first byte (Range: bytes=0-0) of which at most 1 KiB of body is
// read before the transfer is dropped, whatever the server sends. Redirects
// are followed as for pages. ftp:// addresses are asked for their size.
// (Windows asks through its HTTP component: see file_check_xmlhttp.cpp for
// what it cannot do.)

#include <optional>
#include <string>

#include "web/page_fetch.h"

namespace lichuan {

// The most body bytes the check reads before it drops a transfer.
inline constexpr size_t kFileCheckBodyBytes = 1024;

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
};

// The facts about the file at `address` (UTF-8). `options` as for page
// fetches: the time-out bounds each request, the proxy and perform apply;
// cookies are not sent.
FileFacts CheckFileFacts(const std::string& address, const FetchOptions& options);

// Whether an address's file passed its check: the empty string, or why not,
// beginning "file: " ("file: HTTP 404", "file: a text/html page, not a
// file", "file: empty (0 bytes)", "file: fetch failed: ...").
std::string FileCheckFailure(const FileFacts& facts);

}  // namespace lichuan
