#pragma once
// A file read whole, up to a bound: a marker table, an archive's index or
// one of its pages.

#include <optional>
#include <string>

namespace lichuan {

// The bytes of the file at `path` (UTF-8); nullopt with `problem` set when it
// cannot be opened or read, or holds more than `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, std::string& problem);

// The same for a file inside a page archive, which is as untrusted as a
// page: only a regular file is read, a symbolic link (or any other reparse
// point) is never followed, and its size is checked before a byte is read,
// so that a planted FIFO, device or link can neither hang the reader nor
// make it read what lies outside the archive.
std::optional<std::string> ReadArchiveFile(const std::string& path, size_t limit, std::string& problem);

}  // namespace lichuan
