/*
 * Makes the --write-pages files on POSIX systems. Open opens or creates the directory and keeps
 * its descriptor. Each Create is an openat against that descriptor with O_CREAT, O_EXCL and
 * O_NOFOLLOW, so a name already there, file or link, fails rather than being written through. A
 * directory that existed must pass UnsafeDirectory, and every directory must list empty before it
 * is handed out.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "catalogue/files.h"
#include "catalogue/output_place_posix.h"

namespace lichuan {
namespace {

class DescriptorFile : public NewFile {
 public:
  explicit DescriptorFile(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorFile() override {
    if (descriptor_ >= 0) close(descriptor_);
  }

  std::string Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
      // An interrupted write is tried again; a short write loops on the rest.
      if (written < 0 && errno == EINTR) continue;
      // A write of 0 bytes ends the loop rather than spinning.
      if (written <= 0) return written < 0 ? std::strerror(errno) : "nothing could be written";
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
  }

  std::string Close() override {
    // The descriptor is cleared first so the destructor never closes it a second time, even when
    // close fails.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return close(descriptor) == 0 ? "" : std::strerror(errno);
  }

 private:
  int descriptor_;
};

class DescriptorDirectory : public NewFileDirectory {
 public:
  explicit DescriptorDirectory(int descriptor) : descriptor_(descriptor) {}
  ~DescriptorDirectory() override { close(descriptor_); }

  std::unique_ptr<NewFile> Create(const std::string& name, std::string& problem) override {
    const int file =
        openat(descriptor_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
      problem = std::strerror(errno);
      return nullptr;
    }
    return std::make_unique<DescriptorFile>(file);
  }

  // Whether the directory holds nothing besides "." and ".."; false, with
  // `problem` set, when it cannot be listed.
  bool Empty(std::string& problem) const {
    // closedir closes the descriptor fdopendir was given, so a duplicate keeps descriptor_ open
    // for later openat calls.
    const int copy = dup(descriptor_);
    DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
    if (listing == nullptr) {
      problem = std::strerror(errno);
      if (copy >= 0) close(copy);
      return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    closedir(listing);
    return empty;
  }

 private:
  int descriptor_;
};

}  // namespace

std::unique_ptr<NewFileDirectory> NewFileDirectory::Open(const std::string& path, std::string& problem) {
  int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Records whether the directory was there before this call; only such a one goes through
  // UnsafeDirectory.
  const bool existed = descriptor >= 0;
  if (descriptor < 0 && errno == ENOENT) {
    std::error_code error;
    // Parents are created too, then the directory is opened again. A failure of that second open
    // is reported below with its errno.
    std::filesystem::create_directories(path, error);
    if (error) {
      problem = "cannot create " + path + ": " + error.message();
      return nullptr;
    }
    descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (descriptor < 0) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto directory = std::make_unique<DescriptorDirectory>(descriptor);
  // A directory that was there already may have let another user plant
  // names in it (a link where a page goes, a file where the index goes).
  struct stat status {};
  // On each return of null, the unique_ptr closes the descriptor.
  if (existed && fstat(descriptor, &status) != 0) {
    problem = "cannot look at " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The assignment keeps UnsafeDirectory's text in `problem`; any text refuses the directory.
  if (existed && !(problem = UnsafeDirectory(status, path, nullptr)).empty()) return nullptr;
  std::string listing;
  if (!directory->Empty(listing)) {
    // Empty returning false with no text means entries were found rather than a listing error.
    problem = listing.empty() ? path + " already holds files; give an empty or a new directory"
                              : "cannot list " + path + ": " + listing;
    return nullptr;
  }
  return directory;
}

}  // namespace lichuan
