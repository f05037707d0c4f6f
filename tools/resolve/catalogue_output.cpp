/*
 * RecordOutput gathers lines in a batch with Add and writes the whole batch to its descriptor with
 * Flush, in as many writes as it takes. The first failure is stored in problem_, and after that
 * every Flush returns false without writing.
 */
#include "tools/resolve/catalogue_output.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lichuan {
namespace {

// One write of at most `size` bytes: how many went out, or -1 with errno set.
long WriteSome(int descriptor, const char* data, size_t size) {
#ifdef _WIN32
  // _write takes an unsigned count, so each call is capped at 1 GiB; Flush loops to write the
  // rest.
  return _write(descriptor, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
#else
  return static_cast<long>(write(descriptor, data, size));
#endif
}

}  // namespace

void RecordOutput::Add(std::string_view line) {
  batch_.append(line);
  batch_ += '\n';
}

bool RecordOutput::Flush() {
  if (!problem_.empty()) return false;
  size_t written = 0;
  while (written < batch_.size()) {
    const long count = WriteSome(descriptor_, batch_.data() + written, batch_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure; otherwise the loop would spin without making
    // progress.
    if (count <= 0) {
      problem_ = count < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    written += static_cast<size_t>(count);
  }
  // Cleared only after a complete write; on failure the batch is kept.
  batch_.clear();
  return true;
}

}  // namespace lichuan
