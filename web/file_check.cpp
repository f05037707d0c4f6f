#include "web/file_check.h"

#include "web/file_headers.h"

namespace lichuan {
namespace {

// The types of a page where a file should be: the "file removed" page
// served as found.
bool IsPageType(const std::string& type) { return type == "text/html" || type == "application/xhtml+xml"; }

}  // namespace

std::string FileCheckFailure(const FileFacts& facts) {
  if (!facts.failure.empty()) return "file: fetch failed: " + facts.failure;
  if (facts.status != 0 && (facts.status < 200 || facts.status > 299))
    return "file: HTTP " + std::to_string(facts.status);
  // A 204 or 205 says there is nothing to send, whatever else it says.
  if (facts.status == 204 || facts.status == 205)
    return "file: no content (HTTP " + std::to_string(facts.status) + ")";
  if (facts.conflictingSizes) return "file: conflicting sizes";
  if (IsPageType(facts.type))
    return std::string("file: ") + (facts.type.front() == 'a' ? "an " : "a ") + facts.type +
           " page, not a file";
  if (facts.size && *facts.size == 0) return "file: empty (0 bytes)";
  return "";
}

void ReadFileHeaders(long status, const HeaderValues& values, FileFacts& facts) {
  // Where a header that should come once comes more often, the first
  // counts, except for the type and the size, which browsers read from all.
  const auto first = [&values](std::string_view name) {
    std::vector<std::string> all = values(name);
    return all.empty() ? std::string() : std::move(all.front());
  };
  facts.status = status;
  if (const std::string disposition = first("Content-Disposition"); !disposition.empty())
    facts.name = ContentDispositionName(disposition);
  facts.type = ExtractedMediaType(values("Content-Type"));
  facts.retryAfter = first("Retry-After");
  const LengthClaim length = ContentLengthClaim(values("Content-Length"));
  facts.conflictingSizes = length.conflicting;
  if (status == 206)
    facts.size = ContentRangeTotal(first("Content-Range"));
  else if (status == 200)
    facts.size = length.size;
}

}  // namespace lichuan
