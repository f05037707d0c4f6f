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

  // The bytes the file held when opened, read in pieces from the start: how
  // many, 0 at the end, -1 on an error (`problem` says which). What is
  // appended later is not read.
  virtual long Read(char* data, size_t size, std::string& problem) = 0;

  // Appends `bytes` with one write at the end of the file; false with
  // `problem` when not all of it was written.
  virtual bool Append(std::string_view bytes, std::string& problem) = 0;
};

}  // namespace lichuan
