// The journal's file on POSIX systems: O_APPEND, so that every write lands
// whole at the end, and flock for the lock, which the system drops when the
// process ends however it ends. It is opened in a directory others cannot
// plant names in, without following a link (output_place_posix.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalogue/journal_file.h"
#include "catalogue/output_place_posix.h"

namespace lichuan {
namespace {

class PosixJournalFile : public JournalFile {
 public:
  PosixJournalFile(int descriptor, long long size) : descriptor_(descriptor), size_(size) {}
  ~PosixJournalFile() override { close(descriptor_); }

  long long Size() const override { return size_; }

  long ReadAt(long long offset, char* data, size_t size, std::string& problem) override {
    const size_t wanted =
        static_cast<size_t>(std::min<long long>(size_ - offset, static_cast<long long>(size)));
    for (;;) {
      const ssize_t got = pread(descriptor_, data, wanted, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) problem = std::strerror(errno);
      return static_cast<long>(got);
    }
  }

  bool Append(std::string_view bytes, std::string& problem) override {
    for (;;) {
      const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written == static_cast<ssize_t>(bytes.size())) return true;
      problem = written < 0 ? std::strerror(errno) : "the line could not be written whole";
      return false;
    }
  }

 private:
  int descriptor_;
  long long size_;
};

}  // namespace

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, Outcome& outcome,
                                               std::string& problem) {
  outcome = Outcome::Failed;
  OutputPlace place;
  if (!place.Open(path, problem)) return nullptr;
  // A link at the name, dangling or not, is refused, never followed; so is
  // another user's file in a directory safe only by its sticky bit. Looked
  // at before the open too, which the system may refuse such a file with a
  // reason less clear.
  struct stat facts {};
  if (fstatat(place.Directory(), place.Name().c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(problem = place.UnsafeFile(facts)).empty())
    return nullptr;
  const int descriptor = openat(place.Directory(), place.Name().c_str(),
                                O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    problem = OutputPlace::OpenFailure(errno);
    return nullptr;
  }
  if (fstat(descriptor, &facts) != 0 || !(problem = place.UnsafeFile(facts)).empty()) {
    if (problem.empty()) problem = std::strerror(errno);
    close(descriptor);
    return nullptr;
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(descriptor);
    outcome = error == EWOULDBLOCK ? Outcome::Locked : Outcome::Failed;
    problem = std::strerror(error);
    return nullptr;
  }
  // Only what a regular file held is read: a device such as /dev/full would
  // otherwise read without end.
  const long long size = fstat(descriptor, &facts) == 0 && S_ISREG(facts.st_mode) ? facts.st_size : 0;
  outcome = Outcome::Opened;
  return std::make_unique<PosixJournalFile>(descriptor, size);
}

}  // namespace lichuan
