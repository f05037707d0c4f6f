#pragma once
// The journal's file, as the platform has it: opened for reading and
// appending, created when missing, and held under an exclusive advisory lock
// for as long as the run lasts, so that two runs never write one journal.

#include <memory>
#include <string>
#include <string_view>

namespace lichuan {

class JournalFile {
 public:
  virtual ~JournalFile() = default;

  enum class Outcome { Opened, Locked, Failed };
  // Opens `path` (UTF-8) and takes the lock without waiting: Locked when
  // another process holds it, Failed (with `problem`) when the file cannot
  // be opened.
  static std::unique_ptr<JournalFile> Open(const std::string& path, Outcome& outcome, std::string& problem);

  // How many bytes the file held when opened (0 for what is no regular
  // file); what is appended later is not read.
  virtual long long Size() const = 0;

  // Reads up to `size` bytes at `offset` (below Size()): how many, -1 on an
  // error (`problem` says which). The journal is read from its end, so that
  // the latest line of an address is met first.
  virtual long ReadAt(long long offset, char* data, size_t size, std::string& problem) = 0;

  // Appends `bytes` with one write at the end of the file; false with
  // `problem` when not all of it was written.
  virtual bool Append(std::string_view bytes, std::string& problem) = 0;
};

}  // namespace lichuan
