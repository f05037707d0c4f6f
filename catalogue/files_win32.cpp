// New files on Windows: CreateFileW with CREATE_NEW, which fails on any name
// already there, and FILE_FLAG_OPEN_REPARSE_POINT, so that a link planted
// under the name is never followed.
#include <windows.h>

#include <filesystem>

#include "encoding/wide_text_win32.h"
#include "catalogue/files.h"
#include "catalogue/system_message_win32.h"

namespace lichuan {
namespace {

// Writes through a handle that Create made with CREATE_NEW; Close or the destructor closes it.
class HandleFile : public NewFile {
 public:
  explicit HandleFile(HANDLE handle) : handle_(handle) {}
  ~HandleFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  std::string Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      // WriteFile takes a DWORD count, so bytes go out at most 1 GiB per call. A 3 GiB buffer
      // takes at least three calls.
      const DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return SystemMessage(GetLastError());
      // A call that writes nothing ends the loop rather than spinning.
      if (written == 0) return "nothing could be written";
      bytes.remove_prefix(written);
    }
    return {};
  }
  std::string Close() override {
    const HANDLE handle = handle_;
    // The handle is cleared before closing so the destructor never closes it again.
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) ? "" : SystemMessage(GetLastError());
  }

 private:
  HANDLE handle_;
};

class PathDirectory : public NewFileDirectory {
 public:
  explicit PathDirectory(std::wstring path) : path_(std::move(path)) {}
  std::unique_ptr<NewFile> Create(const std::string& name, std::string& problem) override {
    // The name is joined with a backslash to the directory's wide path, which is kept as text and
    // looked up again on each Create.
    const std::wstring full = path_ + L"\\" + WideFromBytes(CP_UTF8, name);
    // Share mode 0 keeps any other opener out while the handle is held. CREATE_NEW fails on any
    // name already there.
    const HANDLE handle = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      problem = SystemMessage(GetLastError());
      return nullptr;
    }
    return std::make_unique<HandleFile>(handle);
  }

 private:
  std::wstring path_;
};

}  // namespace

std::unique_ptr<NewFileDirectory> NewFileDirectory::Open(const std::string& path, std::string& problem) {
  const std::wstring wide = WideFromBytes(CP_UTF8, path);
  std::error_code error;
  // create_directories also succeeds for a directory already present, so such a one goes on to the
  // listing instead of being refused.
  std::filesystem::create_directories(std::filesystem::path(wide), error);
  if (error) {
    problem = "cannot create " + path + ": " + error.message();
    return nullptr;
  }
  WIN32_FIND_DATAW entry;
  // The "\*" pattern lists every entry, "." and ".." included.
  const HANDLE listing = FindFirstFileW((wide + L"\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    problem = "cannot list " + path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  bool empty = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(listing, &entry));
  FindClose(listing);
  if (!empty) {
    problem = path + " already holds files; give an empty or a new directory";
    return nullptr;
  }
  return std::make_unique<PathDirectory>(wide);
}

}  // namespace lichuan
