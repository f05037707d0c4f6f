#include "catalogue/output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lichuan {

void RecordOutput::Add(std::string_view line) {
  batch_.append(line);
  batch_ += '\n';
  ends_.push_back(batch_.size());
}

bool RecordOutput::Flush() {
  written_ = 0;
  if (!problem_.empty()) return false;
  // Asked before each batch: anything else writing to the same file (stderr
  // sent there too) has moved the offset since.
  const std::optional<long long> start =
      batch_.empty() ? std::nullopt : record_file::RegularFileOffset(descriptor_);
  size_t written = 0;
  while (written < batch_.size()) {
    const long count = record_file::WriteSome(descriptor_, batch_.data() + written, batch_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      problem_ = count < 0 ? std::strerror(errno) : "nothing could be written";
      break;
    }
    written += static_cast<size_t>(count);
  }
  const size_t whole =
      static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), written) - ends_.begin());
  written_ = whole;
  dropped_ += ends_.size() - whole;
  if (!problem_.empty()) {
    const size_t kept = whole == 0 ? 0 : ends_[whole - 1];
    // A pipe's reader has gone or reads on as it likes: only a file is cut.
    if (start && written > kept) {
      const std::string cut = record_file::CutBack(descriptor_, *start + static_cast<long long>(kept));
      if (!cut.empty()) problem_ += "; the last record is left cut short (" + cut + ")";
    }
  }
  batch_.clear();
  ends_.clear();
  return problem_.empty();
}

}  // namespace lichuan
