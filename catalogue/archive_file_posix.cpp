// An archive's files opened without following a link, and without waiting
// on a FIFO (O_NONBLOCK), then checked to be regular before reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalogue/whole_file.h"

namespace lichuan {

std::optional<std::string> ReadArchiveFile(const std::string& path, size_t limit, std::string& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat facts {};
  if (fstat(fd, &facts) != 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(facts.st_mode)) {
    problem = "not a regular file";
    return std::nullopt;
  }
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
  if (static_cast<unsigned long long>(facts.st_size) > limit) {
    problem = tooLarge;
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(facts.st_size), '\0');
  size_t got = 0;
  for (;;) {
    // The file may grow while it is read: read one byte past its size to see.
    if (got == bytes.size()) bytes.resize(got + (got < limit ? std::min<size_t>(limit - got, 65536) : 1));
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > limit) {
      problem = tooLarge;
      return std::nullopt;
    }
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace lichuan
