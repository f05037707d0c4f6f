// What a file is on Windows: its volume's serial number and its file index,
// which a link to the file or a second (hard) name of it shares. Paths are
// compared without regard to case, as the file system does.
#include <windows.h>

#include <cwctype>
#include <filesystem>

#include "encoding/wide_text_win32.h"
#include "catalogue/run_files.h"

namespace lichuan {
namespace {

bool FromHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(handle, &facts)) return false;
  identity.known = true;
  identity.device = facts.dwVolumeSerialNumber;
  identity.file = (static_cast<unsigned long long>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
  return true;
}

}  // namespace

FileIdentity IdentifyPath(const std::string& path) {
  FileIdentity identity;
  const std::wstring wide = WideFromBytes(CP_UTF8, path);
  // No access asked: only the file's numbers are read. Backup semantics let
  // a directory be opened too.
  const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    FromHandle(handle, identity);
    CloseHandle(handle);
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(wide), error);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::wstring text = resolved.wstring();
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  identity.resolved = BytesFromWide(CP_UTF8, text);
  return identity;
}

std::optional<FileIdentity> IdentifyStandardStream(int stream) {
  const HANDLE handle = GetStdHandle(stream == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK)
    return std::nullopt;
  FileIdentity identity;
  if (!FromHandle(handle, identity)) return std::nullopt;
  return identity;
}

}  // namespace lichuan
