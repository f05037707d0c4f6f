/*
 * Checks where an output file will go before anything is written there. Open splits the path into
 * a directory and a last name, opens that directory once, keeps its descriptor and judges it with
 * UnsafeDirectory. Callers then work through Directory() and Name(), and judge whatever is at the
 * name with UnsafeFile before writing it. The sticky flag that Open records is what UnsafeFile
 * reads, so Open must come first. The destructor closes the held directory.
 */
#include "catalogue/output_place_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lichuan {

std::string UnsafeDirectory(const struct stat& status, const std::string& shown, bool* sticky) {
  // Root can write anywhere anyway: a directory of root's adds no one.
  if (status.st_uid != geteuid() && status.st_uid != 0)
    return shown + " belongs to another user (uid " + std::to_string(status.st_uid) +
           "), who could plant names in it; give a directory of your own";
  // Owned by this user or by root, and neither the group nor others may write into it: safe, and
  // `*sticky` is left as it was.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  if (sticky != nullptr && (status.st_mode & S_ISVTX) != 0) {
    *sticky = true;
    return {};
  }
  // When others may write, the wording says every user, even if the group may write too; otherwise
  // it names the group by its gid.
  return shown + " may be written into by " +
         ((status.st_mode & S_IWOTH) != 0 ? "every user"
                                          : "its group (gid " + std::to_string(status.st_gid) + ")") +
         ", who could plant names in it; give a directory only you can write into";
}

OutputPlace::~OutputPlace() {
  if (directory_ >= 0) close(directory_);
}

bool OutputPlace::Open(const std::string& path, std::string& problem) {
  const size_t slash = path.rfind('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") {
    problem = "names a directory, not a file";
    return false;
  }
  // For "a/b" the directory is "a". For "/b" it is "/", because substr(0, 0) would give an empty
  // path. A bare "b" means ".".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string shown = slash == std::string::npos ? "the current directory" : directory;
  directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    problem = "cannot open " + shown + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(directory_, &status) != 0) {
    problem = "cannot look at " + shown + ": " + std::strerror(errno);
    return false;
  }
  problem = UnsafeDirectory(status, shown, &sticky_);
  return problem.empty();
}

std::string OutputPlace::UnsafeFile(const struct stat& status) const {
  if (S_ISLNK(status.st_mode)) return OpenFailure(ELOOP);
  if (sticky_ && status.st_uid != geteuid())
    return "belongs to another user (uid " + std::to_string(status.st_uid) +
           ") in a directory others may write into; give a file of your own";
  return {};
}

std::string OutputPlace::OpenFailure(int error) {
  // O_NOFOLLOW meets a link at the name with ELOOP (EMLINK on FreeBSD).
  if (error == ELOOP || error == EMLINK)
    return "a symbolic link, which is never followed; give the file itself";
  return std::strerror(error);
}

}  // namespace lichuan
