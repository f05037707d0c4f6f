// Input read with read(2) as bytes arrive, waiting in poll(2) beside a pipe
// that Interrupt() writes to, so that a reader blocked on a quiet pipe or
// terminal can be released.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "catalogue/input.h"

namespace lichuan {
namespace {

class DescriptorInput : public InputStream {
 public:
  DescriptorInput(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  }
  ~DescriptorInput() override {
    if (owned_) close(descriptor_);
    for (const int end : wake_)
      if (end >= 0) close(end);
  }

  long Read(char* data, size_t size) override {
    for (;;) {
      if (interrupted_) return 0;
      pollfd waiting[2] = {{descriptor_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int ready = poll(waiting, wake_[0] >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (interrupted_) return 0;
      const ssize_t count = read(descriptor_, data, size);
      if (count >= 0) return static_cast<long>(count);
      if (errno == EINTR || errno == EAGAIN) continue;
      std::lock_guard lock(mutex_);
      problem_ = std::strerror(errno);
      return -1;
    }
  }

  void Interrupt() override {
    interrupted_ = true;
    // A full pipe already wakes the reader; nothing more to do then.
    if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) return;
  }

  std::string Problem() const override {
    std::lock_guard lock(mutex_);
    return problem_;
  }

 private:
  int descriptor_;
  bool owned_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> interrupted_{false};
  mutable std::mutex mutex_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<InputStream> OpenStandardInput() {
  return std::make_unique<DescriptorInput>(STDIN_FILENO, false);
}

std::unique_ptr<InputStream> OpenInputFile(const std::string& path, std::string& problem) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  // A directory opens, and fails only at the first read; refused here, as
  // any FILE that cannot be read.
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(descriptor);
    problem = std::strerror(EISDIR);
    return nullptr;
  }
  return std::make_unique<DescriptorInput>(descriptor, true);
}

}  // namespace lichuan
