#pragma once
// Where the records go: whole lines written straight to a file descriptor
// (standard output), a batch at a time, so that a record is never left half
// written by a stop and a failed write is seen at once with its cause. In a
// regular file a record is there whole or not at all: a write that fails
// part-way through one (a full disk) is cut back to the last whole record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lichuan {

class RecordOutput {
 public:
  // Does not take ownership of `descriptor`.
  explicit RecordOutput(int descriptor) : descriptor_(descriptor) {}

  // Adds one record and its line feed to the batch.
  void Add(std::string_view line);
  // Writes the batch whole; false (and Problem() says why) when it could
  // not be written. After a failure nothing more is written.
  bool Flush();

  const std::string& Problem() const { return problem_; }
  // Records of the last Flush that went out whole, and records added that
  // never will (those of a failed batch past the last whole one).
  size_t Written() const { return written_; }
  size_t Dropped() const { return dropped_; }

 private:
  int descriptor_;
  std::string batch_;
  std::vector<size_t> ends_;  // where each record of the batch ends
  std::string problem_;
  size_t written_ = 0;
  size_t dropped_ = 0;
};

// The platform's part (output_posix.cpp, output_win32.cpp).
namespace record_file {
// One write of at most `size` bytes: how many went out, or -1 with errno set.
long WriteSome(int descriptor, const char* data, size_t size);
// Where the next write goes when `descriptor` is a regular file; nullopt
// for a pipe, a terminal or a device, which cannot be cut back.
std::optional<long long> RegularFileOffset(int descriptor);
// Cuts the file back to `size` bytes; "" or why it could not.
std::string CutBack(int descriptor, long long size);
}  // namespace record_file

}  // namespace lichuan
