// The file check where it is not built: on Windows, the system's HTTP request
// component offers no way to stop a GET after its first kilobyte, so the
// check is refused with a reason rather than made by downloading the file.
#include "web/file_check.h"

namespace lichuan {

bool FileCheckAvailable() { return false; }

FileFacts CheckFileFacts(const std::string& address, const FetchOptions&) {
  FileFacts facts;
  facts.address = address;
  facts.failure = "the file check is not available in this build";
  facts.failureLasts = true;
  return facts;
}

}  // namespace lichuan
