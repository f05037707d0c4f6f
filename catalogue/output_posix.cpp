/*
 * The POSIX side of record_file: WriteSome makes one write call, and the offset query and
 * truncation let RecordOutput::Flush cut a regular file back to its last whole record.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalogue/output.h"

namespace lichuan::record_file {

long WriteSome(int descriptor, const char* data, size_t size) {
  return static_cast<long>(write(descriptor, data, size));
}

std::optional<long long> RegularFileOffset(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t offset = lseek(descriptor, 0, SEEK_CUR);
  if (offset < 0) return std::nullopt;
  return static_cast<long long>(offset);
}

std::string CutBack(int descriptor, long long size) {
  // Retried only on EINTR; any other error returns its text, and the offset is not moved.
  while (ftruncate(descriptor, static_cast<off_t>(size)) != 0)
    if (errno != EINTR) return std::strerror(errno);
  // A later write, if any, starts where the whole records end.
  lseek(descriptor, static_cast<off_t>(size), SEEK_SET);
  return {};
}

}  // namespace lichuan::record_file
