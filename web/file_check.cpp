#include "web/file_check.h"

namespace lichuan {

std::string FileCheckFailure(const FileFacts& facts) {
  if (!facts.failure.empty()) return "file: fetch failed: " + facts.failure;
  if (facts.status != 0 && (facts.status < 200 || facts.status > 299))
    return "file: HTTP " + std::to_string(facts.status);
  // A page where a file should be: the "file removed" page served as found.
  if (facts.type == "text/html") return "file: a text/html page, not a file";
  if (facts.size && *facts.size == 0) return "file: empty (0 bytes)";
  return "";
}

}  // namespace lichuan
