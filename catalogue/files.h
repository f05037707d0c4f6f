#pragma once
// Files of --write-pages, made only new: never through a symbolic link and
// never over a file already there, so that nothing planted in the directory
// can turn a write against its user. On POSIX systems every file is made
// relative to the one directory, held open.

#include <memory>
#include <string>
#include <string_view>

namespace lichuan {

class NewFile {
 public:
  virtual ~NewFile() = default;
  // Writes all of `bytes`; "" or why not.
  virtual std::string Write(std::string_view bytes) = 0;
  // Closes the file, which may report a write that failed late; "" or why.
  virtual std::string Close() = 0;
};

class NewFileDirectory {
 public:
  virtual ~NewFileDirectory() = default;
  // The directory at `path` (UTF-8), created with its parents when missing;
  // null with `problem` set when it cannot be opened or already holds entries.
  static std::unique_ptr<NewFileDirectory> Open(const std::string& path, std::string& problem);
  // A new file `name` in it; null with `problem` set when it cannot be made
  // (it exists, as a file or a link, say).
  virtual std::unique_ptr<NewFile> Create(const std::string& name, std::string& problem) = 0;
};

}  // namespace lichuan
