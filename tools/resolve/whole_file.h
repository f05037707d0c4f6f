#pragma once
// A file read whole, up to a bound: a marker table, an archive's index or
// one of its pages.

#include <optional>
#include <string>

namespace lichuan {

// The bytes of the file at `path` (UTF-8); nullopt with `problem` set when it
// cannot be opened or read, or holds more than `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, std::string& problem);

}  // namespace lichuan
