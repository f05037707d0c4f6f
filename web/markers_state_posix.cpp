// The state directory on POSIX systems: opened without following links and
// looked at through its descriptor, so that what is checked is what is used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "web/markers_state.h"

namespace lichuan {
namespace {

// Owns one descriptor and closes it at the end of its scope. A negative value, as a failed open
// returns, is never closed. Copying is deleted so that no descriptor is closed twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Why what `fd` names may not be trusted: another user could write it or
// plant names in it. "" when it is safe.
std::string Untrusted(int fd, const std::string& path) {
  // fstat on the open descriptor looks at the object that will actually be used, not at whatever a
  // path may name later.
  struct stat status {};
  if (fstat(fd, &status) != 0) return "cannot look at " + path + ": " + std::strerror(errno);
  if (status.st_uid != geteuid())
    return path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return path + " may be written by " + ((status.st_mode & S_IWOTH) != 0 ? "every user" : "its group");
  return "";
}

// The directory, opened and checked; -1 with `problem` empty when it is not
// there and `make` is false.
int OpenDirectory(const std::string& directory, bool make, std::string& problem) {
  // Without a directory name, a read simply finds nothing; only a write reports it.
  if (directory.empty()) {
    // Nothing can have been kept; only keeping something is a problem.
    if (make) problem = "no state directory: neither XDG_STATE_HOME nor HOME is set";
    return -1;
  }
  if (make) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(directory).parent_path();
    // Only the final directory is made with mode 0700 and gets the checks below.
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    if (error) {
      problem = "cannot create " + parent.string() + ": " + error.message();
      return -1;
    }
    // EEXIST is accepted because an existing directory then goes through the same open and checks
    // as a new one.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = "cannot create " + directory + ": " + std::strerror(errno);
      return -1;
    }
  }
  // O_NOFOLLOW fails with ELOOP on a symbolic link and O_DIRECTORY fails with ENOTDIR on a
  // non-directory; both are reported as one reason.
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !make) return -1;
    problem = errno == ELOOP || errno == ENOTDIR ? directory + " is a link or not a directory"
                                                 : "cannot open " + directory + ": " + std::strerror(errno);
    return -1;
  }
  // On success the caller owns the descriptor; on refusal it is closed here.
  problem = Untrusted(fd, directory);
  if (problem.empty()) return fd;
  close(fd);
  return -1;
}

}  // namespace

// A HOME that is not an absolute path gives no directory, just as a relative XDG_STATE_HOME does.
std::string MarkersStateDirectory() {
  // The XDG rule: a relative XDG_STATE_HOME is ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/lichuan";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state/lichuan";
  return "";
}

std::string CheckStateDirectory(const std::string& directory) {
  std::string problem;
  // The descriptor is held only so that it gets closed.
  const Descriptor fd(OpenDirectory(directory, true, problem));
  return problem;
}

std::optional<std::string> ReadStateFile(const std::string& directory, std::string_view name, size_t maxBytes,
                                         std::string& problem) {
  problem.clear();
  const Descriptor dir(OpenDirectory(directory, false, problem));
  if (dir.get() < 0) return std::nullopt;
  const std::string path = directory + "/" + std::string(name);
  // openat resolves the name inside the directory already checked, so that directory cannot be
  // swapped between the check and the open. O_NONBLOCK stops the open of a FIFO from waiting
  // before S_ISREG refuses it.
  const Descriptor file(
      openat(dir.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno != ENOENT)
      problem = errno == ELOOP ? path + " is a link" : "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = path + " is not a plain file";
    return std::nullopt;
  }
  if (problem = Untrusted(file.get(), path); !problem.empty()) return std::nullopt;
  std::string bytes;
  char block[8192];
  for (;;) {
    const ssize_t got = read(file.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "cannot read " + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    // The check comes before appending. With maxBytes 8192, a file of exactly 8192 bytes is
    // accepted, while one of 8193 bytes is refused on its second read.
    if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
      problem = path + " is larger than " + std::to_string(maxBytes) + " bytes";
      return std::nullopt;
    }
    bytes.append(block, static_cast<size_t>(got));
  }
  return bytes;
}

bool WriteStateFile(const std::string& directory, std::string_view name, std::string_view bytes,
                    std::string& problem) {
  problem.clear();
  const Descriptor dir(OpenDirectory(directory, true, problem));
  if (dir.get() < 0) return false;
  const std::string target(name);
  // The process ID keeps two programs from sharing a temporary file: name t with pid 4242 gives
  // t.new-4242.
  const std::string temporary = target + ".new-" + std::to_string(getpid());
  const auto fail = [&](const std::string& what) {
    problem = "cannot " + what + " " + directory + "/" + temporary + ": " + std::strerror(errno);
    unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  };
  unlinkat(dir.get(), temporary.c_str(), 0);  // left by a run that ended early
  // O_EXCL with O_NOFOLLOW fails if anything already has the name, a link included, so the file
  // written is always one made by this call.
  const Descriptor file(
      openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return fail("create");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail("write");
    done += static_cast<size_t>(wrote);
  }
  // The data is synced before the rename so the target name never points at unwritten bytes.
  // renameat then replaces the target in one step.
  if (fsync(file.get()) != 0) return fail("write");
  if (renameat(dir.get(), temporary.c_str(), dir.get(), target.c_str()) != 0) return fail("rename");
  return true;
}

}  // namespace lichuan
