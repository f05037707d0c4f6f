#pragma once
// Where the records go: whole lines written straight to a file descriptor
// (standard output), a batch at a time, so that a record is never left half
// written by a stop and a failed write is seen at once with its cause.

#include <string>
#include <string_view>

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

 private:
  int descriptor_;
  std::string batch_;
  std::string problem_;
};

}  // namespace lichuan
