#pragma once
// Reading what a file's server says about the file in its response headers:
// its name (Content-Disposition), its size (Content-Length, Content-Range)
// and its media type (Content-Type). Plain functions over the header values,
// the same on every platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lichuan {

// The file name a Content-Disposition value gives, as UTF-8: filename*
// (RFC 5987: UTF-8 or ISO-8859-1, percent-encoded) before filename, as RFC
// 6266 has it; a quoted filename is unescaped, and one that is not valid
// UTF-8 is read as ISO-8859-1. Empty when neither parameter gives a name.
// The name is for showing only: it may hold anything, slashes included.
std::string ContentDispositionName(std::string_view value);

// The complete length from a Content-Range value such as "bytes 0-0/1234";
// none when the server does not say ("bytes 0-0/*") or the value is malformed.
std::optional<long long> ContentRangeTotal(std::string_view value);

// A Content-Length value as a number; none unless it is digits alone.
std::optional<long long> ContentLengthValue(std::string_view value);

// The media type of a Content-Type value, in lower case and without its
// parameters ("text/html" from "Text/HTML; charset=UTF-8"); empty when none.
std::string MediaType(std::string_view value);

// The media type of a response with these Content-Type values, in the order
// sent, as browsers extract it: every value split at commas outside quoted
// strings, and the last that parses as a MIME type other than "*/*" counts
// ("text/html" from "application/zip" then "text/html"); in lower case,
// without parameters; empty when none parses.
std::string ExtractedMediaType(const std::vector<std::string>& values);

// What the Content-Length values of a response, in the order sent, claim:
// the size when every one (and every element of a comma-separated list)
// says the same digits; conflicting when any two differ.
struct LengthClaim {
  std::optional<long long> size;
  bool conflicting = false;
};
LengthClaim ContentLengthClaim(const std::vector<std::string>& values);

// The values of every `name` header (matched without regard to case) among
// `lines`, a block of "Name: value" lines as a response's headers come, in
// order and trimmed.
std::vector<std::string> HeaderLineValues(std::string_view lines, std::string_view name);

// The last segment of an address's path, percent-decoded ("a b.zip" from
// "http://host/dir/a%20b.zip?x=1"); kept encoded when the decoded bytes are
// not UTF-8, empty when the path ends in '/'.
std::string LastPathSegment(std::string_view address);

}  // namespace lichuan
