// The state directory on Windows: %LOCALAPPDATA%\lichuan, a directory of the
// user's profile that the system already keeps to its owner. Links
// (reparse points) are refused, a file is opened without sharing it for
// writing, and each file is written whole: a temporary file, then
// MoveFileExW over the old one.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

#include "encoding/wide_text_win32.h"
#include "web/markers_state.h"

namespace lichuan {
namespace {

std::wstring Wide(const std::string& utf8) { return WideFromBytes(CP_UTF8, utf8); }

// Only the number is given, no system text: a code of 123 reads "Windows error 123".
std::string SystemMessage(DWORD code) { return "Windows error " + std::to_string(code); }

// Why `path` may not be used: a link or not what it should be; "" when it may.
std::string Unusable(const std::string& path, bool directory) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // Attributes that cannot be read, an absent path included, raise no objection; the open or
  // create that follows meets the failure itself.
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  // The link test comes first, so a link to a directory is refused as a link even when a directory
  // is wanted.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return path + " is a link";
  if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != directory)
    return path + (directory ? " is not a directory" : " is not a plain file");
  return "";
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string MarkersStateDirectory() {
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  // The first call's size counts the terminating NUL, this call's result does not, so the resize
  // drops it: a size of 25 leaves 24 characters.
  value.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size));
  if (value.empty()) return "";
  return BytesFromWide(CP_UTF8, value) + "\\lichuan";
}

std::string CheckStateDirectory(const std::string& directory) {
  if (directory.empty()) return "no state directory: LOCALAPPDATA is not set";
  // Only the last component is created; ERROR_ALREADY_EXISTS is accepted since another process may
  // create it between the test and the create.
  if (!Exists(directory) && !CreateDirectoryW(Wide(directory).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return "cannot create " + directory + ": " + SystemMessage(GetLastError());
  return Unusable(directory, true);
}

std::optional<std::string> ReadStateFile(const std::string& directory, std::string_view name, size_t maxBytes,
                                         std::string& problem) {
  // On return, nullopt with an empty problem means nothing to read, nullopt with a problem means
  // refused or failed, and a value is the whole file.
  problem.clear();
  if (directory.empty() || !Exists(directory)) return std::nullopt;
  if (problem = Unusable(directory, true); !problem.empty()) return std::nullopt;
  const std::string path = directory + "\\" + std::string(name);
  if (!Exists(path)) return std::nullopt;
  if (problem = Unusable(path, false); !problem.empty()) return std::nullopt;
  // Others may read but not write the file while it is open; FILE_FLAG_OPEN_REPARSE_POINT opens a
  // link itself, not its target, should one appear after the check.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = "cannot open " + path + ": " + SystemMessage(GetLastError());
    return std::nullopt;
  }
  std::string bytes;
  LARGE_INTEGER size{};
  // The cap is checked before reading: with maxBytes 64, a 65-byte file is refused.
  if (!GetFileSizeEx(file, &size) || static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    problem = path + " is larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips ReadFile and yields an empty string, not nullopt; a short read counts as
    // failure.
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
      problem = "cannot read " + path + ": " + SystemMessage(GetLastError());
  }
  CloseHandle(file);
  if (!problem.empty()) return std::nullopt;
  return bytes;
}

bool WriteStateFile(const std::string& directory, std::string_view name, std::string_view bytes,
                    std::string& problem) {
  if (problem = CheckStateDirectory(directory); !problem.empty()) return false;
  const std::string path = directory + "\\" + std::string(name);
  if (problem = Unusable(path, false); !problem.empty()) return false;
  // For process 4242, hop_markers.txt is written first as hop_markers.txt.new-4242.
  const std::string temporary = path + ".new-" + std::to_string(GetCurrentProcessId());
  HANDLE file = CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = "cannot create " + temporary + ": " + SystemMessage(GetLastError());
    return false;
  }
  DWORD written = 0;
  // The flush puts the bytes on disk before the rename gives them the real name.
  const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  // The old file is replaced only by a complete new one; on failure the temporary file is deleted
  // and the old file stays as it was.
  if (!wrote || !MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    problem = "cannot write " + path + ": " + SystemMessage(GetLastError());
    DeleteFileW(Wide(temporary).c_str());
    return false;
  }
  return true;
}

}  // namespace lichuan
