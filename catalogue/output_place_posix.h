#pragma once
// Where an output file goes on POSIX systems: its directory, held open so
// that what was checked is what is written into, and the file's name in it.
// A directory that another user owns, or that others may write into, lets
// them plant names (a link where the file goes, a file of theirs) or swap
// the file under the run; such a directory is refused, as ssh refuses such
// a key directory. Used by the journal, the reports and --write-pages.

#include <sys/stat.h>

#include <string>

namespace lichuan {

// Why the directory `shown`, whose facts are `status`, is not safe to write
// into; "" when it is: owned by this user or by root, and writable by no
// one else. With `sticky` not null, a directory that others may write into
// but whose sticky bit keeps them from removing or renaming what is not
// theirs (/tmp) will do too, and `*sticky` is set: a file there is safe
// only when it is this user's (UnsafeFile).
std::string UnsafeDirectory(const struct stat& status, const std::string& shown, bool* sticky);

class OutputPlace {
 public:
  OutputPlace() = default;
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;
  ~OutputPlace();

  // Opens the directory of `path` (its last part's, the current one for a
  // bare name) and checks it; false with `problem` when it cannot be opened,
  // is not safe, or `path` names no file ("dir/").
  bool Open(const std::string& path, std::string& problem);

  int Directory() const { return directory_; }
  const std::string& Name() const { return name_; }

  // Why the file at the name, whose facts (not following a link) are
  // `status`, is not to be written: a link, which is never followed; or,
  // in a directory safe only by its sticky bit, another user's file. ""
  // when it may be written.
  std::string UnsafeFile(const struct stat& status) const;

  // The reason an openat of the name failed with `error`: a link there
  // (O_NOFOLLOW) said as such.
  static std::string OpenFailure(int error);

 private:
  int directory_ = -1;
  std::string name_;
  bool sticky_ = false;
};

}  // namespace lichuan
