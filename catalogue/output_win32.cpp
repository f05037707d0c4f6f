/*
 * The Windows side of record_file, built on the C runtime's _write, _fstat64, _lseeki64 and
 * _chsize_s, giving the same results as the POSIX version.
 */
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "catalogue/output.h"

namespace lichuan::record_file {

long WriteSome(int descriptor, const char* data, size_t size) {
  // _write takes an unsigned count, so a larger batch goes out at most 1 GiB per call; the loop in
  // Flush writes the rest.
  return _write(descriptor, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}

std::optional<long long> RegularFileOffset(int descriptor) {
  struct _stat64 status {};
  if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  const long long offset = _lseeki64(descriptor, 0, SEEK_CUR);
  if (offset < 0) return std::nullopt;
  return offset;
}

std::string CutBack(int descriptor, long long size) {
  if (const errno_t error = _chsize_s(descriptor, size); error != 0) return std::strerror(error);
  _lseeki64(descriptor, size, SEEK_SET);
  return {};
}

}  // namespace lichuan::record_file
