// An archive's files opened as the reparse point itself rather than what it
// points to, then checked to be a plain disk file before reading.
#include <windows.h>

#include <algorithm>

#include "encoding/wide_text_win32.h"
#include "catalogue/system_message_win32.h"
#include "catalogue/whole_file.h"

namespace lichuan {

// Reads a whole file, refusing reparse points, directories, handles that are not disk files, and
// anything over `limit` bytes, judged both by the recorded size and by what reading yields. On
// refusal, `problem` says why and the result is empty.
std::optional<std::string> ReadArchiveFile(const std::string& path, size_t limit, std::string& problem) {
  const HANDLE handle = CreateFileW(WideFromBytes(CP_UTF8, path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    problem = SystemMessage(GetLastError());
    return std::nullopt;
  }
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{handle};
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(handle, &facts)) {
    problem = SystemMessage(GetLastError());
    return std::nullopt;
  }
  // With FILE_FLAG_OPEN_REPARSE_POINT the handle is the link itself, so its attributes show the
  // reparse point and not its target.
  if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    problem = "a symbolic link, not followed";
    return std::nullopt;
  }
  if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(handle) != FILE_TYPE_DISK) {
    problem = "not a regular file";
    return std::nullopt;
  }
  const unsigned long long size =
      (static_cast<unsigned long long>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
  if (size > limit) {
    problem = tooLarge;
    return std::nullopt;
  }
  // One spare byte past the recorded size reveals a file that grew after its size was taken. A
  // read that fills the buffer adds one more byte, so the loop ends only at end of file or once
  // `got` passes `limit`.
  std::string bytes(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    DWORD count = 0;
    // Each read is capped at 1 MiB: a 3 MiB file takes three full reads, then a read of the spare
    // byte that returns nothing.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 20));
    if (!ReadFile(handle, bytes.data() + got, want, &count, nullptr)) {
      problem = SystemMessage(GetLastError());
      return std::nullopt;
    }
    if (count == 0) break;
    got += count;
    if (got > limit) {
      problem = tooLarge;
      return std::nullopt;
    }
    if (got == bytes.size()) bytes.resize(got + 1);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace lichuan
