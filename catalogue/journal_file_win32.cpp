// The journal's file on Windows: FILE_APPEND_DATA, so that every write lands
// whole at the end, and LockFileEx on a byte far past any real end for the
// lock, which the system drops when the process ends. The locked byte holds
// no data, so the lock hinders no reading or writing of the journal itself.
// A link (a reparse point) at the name is opened as itself and refused,
// never followed.
#include <windows.h>

#include <algorithm>

#include "encoding/wide_text_win32.h"
#include "catalogue/journal_file.h"
#include "catalogue/system_message_win32.h"

namespace lichuan {
namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

class WindowsJournalFile : public JournalFile {
 public:
  WindowsJournalFile(HANDLE handle, long long size) : handle_(handle), size_(size) {}
  ~WindowsJournalFile() override { CloseHandle(handle_); }

  long long Size() const override { return size_; }

  // A read at an offset moves the file pointer, but appending is unaffected:
  // without FILE_WRITE_DATA every write lands at the end.
  long ReadAt(long long offset, char* data, size_t size, std::string& problem) override {
    const DWORD wanted =
        static_cast<DWORD>(std::min<long long>(size_ - offset, std::min<size_t>(size, 1u << 30)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, data, wanted, &got, &at)) {
      problem = SystemMessage(GetLastError());
      return -1;
    }
    return static_cast<long>(got);
  }

  bool Append(std::string_view bytes, std::string& problem) override {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      problem = SystemMessage(GetLastError());
      return false;
    }
    if (written == bytes.size()) return true;
    problem = "the line could not be written whole";
    return false;
  }

 private:
  HANDLE handle_;
  long long size_;
};

}  // namespace

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, Outcome& outcome,
                                               std::string& problem) {
  const HANDLE handle = CreateFileW(WideFromBytes(CP_UTF8, path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    outcome = Outcome::Failed;
    problem = SystemMessage(GetLastError());
    return nullptr;
  }
  // The link itself was opened, not what it points to: refused.
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(handle, &facts) ||
      (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    problem = (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                  ? "a link (reparse point), which is never followed; give the file itself"
                  : SystemMessage(GetLastError());
    CloseHandle(handle);
    outcome = Outcome::Failed;
    return nullptr;
  }
  OVERLAPPED where{};
  where.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    outcome = error == ERROR_LOCK_VIOLATION ? Outcome::Locked : Outcome::Failed;
    problem = SystemMessage(error);
    return nullptr;
  }
  LARGE_INTEGER size{};
  const long long known =
      GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) ? size.QuadPart : 0;
  outcome = Outcome::Opened;
  return std::make_unique<WindowsJournalFile>(handle, known);
}

}  // namespace lichuan
