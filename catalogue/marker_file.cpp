/*
 * Reads a marker table file whole, up to kMaxMarkerFileBytes, and parses it, turning either
 * failure into one message that begins with the path.
 */
#include "catalogue/marker_file.h"

#include "text/concat.h"
#include "catalogue/whole_file.h"

namespace lichuan {

std::optional<MarkerTable> ReadMarkerFile(const std::string& path, std::string& message) {
  std::string problem;
  const std::optional<std::string> bytes = ReadWholeFile(path, kMaxMarkerFileBytes, problem);
  if (!bytes) {
    message = path + ": cannot read: " + problem;
    return std::nullopt;
  }
  MarkerTableProblem parseProblem;
  std::optional<MarkerTable> table = ParseMarkerTable(*bytes, parseProblem);
  // A problem line of 0 concerns the whole file, so the message becomes "PATH: REASON" without a
  // line number.
  if (!table)
    message = Concat({path, parseProblem.line > 0 ? ":" : "",
                      parseProblem.line > 0 ? std::to_string(parseProblem.line) : std::string(), ": ",
                      parseProblem.reason});
  return table;
}

}  // namespace lichuan
