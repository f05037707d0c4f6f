#pragma once
// A report's file (--junit, --markdown). Where it goes is checked when the
// run starts, so that a run is not spent on a report it cannot write: its
// directory must be one others cannot plant names in (as the journal's),
// and a link at its name is refused, never followed. At the end the report
// is written to a new file beside it, which is then renamed over the old
// one: a report is replaced whole or not at all, and one that cannot be
// written whole (a full disk) leaves the old one as it was.

#include <memory>
#include <string>
#include <string_view>

namespace lichuan {

class ReportFile {
 public:
  virtual ~ReportFile() = default;
  // Where the report at `path` (UTF-8) goes, its directory held (POSIX);
  // null with `problem` when it cannot be used.
  static std::unique_ptr<ReportFile> Open(const std::string& path, std::string& problem);
  // Replaces the file with `text`; false with `problem` when it could not,
  // the old file left as it was.
  virtual bool Replace(std::string_view text, std::string& problem) = 0;
};

// A name for the new file beside `name` ("." + name + a random part):
// unlikely to be taken, and never more than 255 bytes long.
std::string TemporaryNameBeside(std::string_view name);

}  // namespace lichuan
