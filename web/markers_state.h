#pragma once
// The per-user directory an accepted marker table is kept in, and its files.
// A file read back from there is as untrusted as one from the network: the
// directory and each file must be the user's own, writable by no one else
// and no link, read to a bound; each file is written whole (a temporary file,
// then a rename). The platform's form lives in markers_state_posix.cpp or
// markers_state_win32.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// $XDG_STATE_HOME/lichuan (by default ~/.local/state/lichuan), or
// %LOCALAPPDATA%\lichuan on Windows; "" when neither the variable nor a home
// is known.
std::string MarkersStateDirectory();

// The file `name` in `directory`: its bytes; nullopt with `problem` empty
// when the directory or the file is not there, or with `problem` saying why
// it was refused (another user's, writable by others, a link, not a plain
// file, larger than `maxBytes`, unreadable).
std::optional<std::string> ReadStateFile(const std::string& directory, std::string_view name, size_t maxBytes,
                                         std::string& problem);

// Writes `bytes` to `name` in `directory` whole, making the directory (0700)
// and its parents when missing; false with `problem` when refused or failed.
bool WriteStateFile(const std::string& directory, std::string_view name, std::string_view bytes,
                    std::string& problem);

// Whether `directory` can be used (made when missing); "" or why not.
std::string CheckStateDirectory(const std::string& directory);

}  // namespace lichuan
