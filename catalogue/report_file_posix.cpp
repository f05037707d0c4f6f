// A report's file on POSIX systems: its directory held open from the start
// (output_place_posix.h), the report made new beside it with O_EXCL and
// O_NOFOLLOW, written, synced and renamed over the old one with renameat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalogue/output_place_posix.h"
#include "catalogue/report_file.h"

namespace lichuan {
namespace {

class PosixReportFile : public ReportFile {
 public:
  // Opens the place; Problem() says why it cannot be used.
  explicit PosixReportFile(const std::string& path) {
    if (!place_.Open(path, problem_)) return;
    struct stat old {};
    Old(old, problem_);
  }
  const std::string& Problem() const { return problem_; }

  bool Replace(std::string_view text, std::string& problem) override {
    // Looked at again: the name may have changed since the start.
    struct stat old {};
    const bool existed = Old(old, problem);
    if (!problem.empty()) return false;
    std::string temporary;
    int file = -1;
    for (int attempt = 0; attempt < 16 && file < 0; ++attempt) {
      temporary = TemporaryNameBeside(place_.Name());
      file = openat(place_.Directory(), temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
      problem = std::string("cannot make a new file beside it: ") + std::strerror(errno);
      return false;
    }
    // The report keeps the permissions the one it replaces had.
    if (existed) static_cast<void>(fchmod(file, old.st_mode & 0777));
    std::string why = WriteAll(file, text);
    if (why.empty() && fsync(file) != 0) why = std::strerror(errno);
    if (close(file) != 0 && why.empty()) why = std::strerror(errno);
    if (why.empty() &&
        renameat(place_.Directory(), temporary.c_str(), place_.Directory(), place_.Name().c_str()) != 0)
      why = std::strerror(errno);
    if (why.empty()) return true;
    unlinkat(place_.Directory(), temporary.c_str(), 0);
    problem = why + (existed ? "; the old report is left as it was" : "");
    return false;
  }

 private:
  // Whether a file is at the name, `status` its facts; `problem` set when
  // it is not one to replace.
  bool Old(struct stat& status, std::string& problem) const {
    if (fstatat(place_.Directory(), place_.Name().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) problem = std::strerror(errno);
      return false;
    }
    problem = place_.UnsafeFile(status);
    // A device or a pipe would be replaced by the rename, not written into.
    if (problem.empty() && !S_ISREG(status.st_mode)) problem = "not a regular file, which a report replaces";
    return true;
  }

  static std::string WriteAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(file, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written < 0 ? std::strerror(errno) : "nothing could be written";
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
  }

  OutputPlace place_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<ReportFile> ReportFile::Open(const std::string& path, std::string& problem) {
  auto file = std::make_unique<PosixReportFile>(path);
  problem = file->Problem();
  if (!problem.empty()) return nullptr;
  return file;
}

}  // namespace lichuan
