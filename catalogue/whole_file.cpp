/*
 * Reads a file through OpenInputFile's stream in 64 KiB chunks until the end of input. It gives up
 * with `problem` set on a read error, or once the total would pass the limit.
 */
#include "catalogue/whole_file.h"

#include <memory>

#include "catalogue/input.h"

namespace lichuan {

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, std::string& problem) {
  const std::unique_ptr<InputStream> input = OpenInputFile(path, problem);
  if (!input) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const long got = input->Read(buffer, sizeof buffer);
    if (got < 0) {
      problem = input->Problem();
      return std::nullopt;
    }
    if (got == 0) return bytes;
    // This is checked before appending, so a file of exactly `limit` bytes is accepted.
    if (bytes.size() + static_cast<size_t>(got) > limit) {
      problem = "larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace lichuan
