// What a file is on POSIX systems: stat's device and inode, which a link to
// the file or a second (hard) name of it shares.
#include <sys/stat.h>

#include <filesystem>

#include "catalogue/run_files.h"

namespace lichuan {
namespace {

FileIdentity FromStatus(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.device = static_cast<unsigned long long>(status.st_dev);
  identity.file = static_cast<unsigned long long>(status.st_ino);
  return identity;
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  FileIdentity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) identity = FromStatus(status);
  // The links in the existing part resolved, the rest (a file still to be
  // made, a directory to be created) taken as written.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  identity.resolved = resolved.string();
  // "dir/" and "dir" are one directory.
  while (identity.resolved.size() > 1 && identity.resolved.back() == '/') identity.resolved.pop_back();
  return identity;
}

std::optional<FileIdentity> IdentifyStandardStream(int stream) {
  struct stat status {};
  if (fstat(stream, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FromStatus(status);
}

}  // namespace lichuan
