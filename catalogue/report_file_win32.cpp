// A report's file on Windows: made new beside the old one (CREATE_NEW, never
// through a reparse point), written, flushed and moved over the old one with
// MoveFileExW. A link (a reparse point) at the report's name is refused.
// Who owns the directory is not looked at: Windows decides that by its
// access lists, which a directory's owner sets.
#include <windows.h>

#include "encoding/wide_text_win32.h"
#include "catalogue/report_file.h"
#include "catalogue/system_message_win32.h"

namespace lichuan {
namespace {

class WindowsReportFile : public ReportFile {
 public:
  explicit WindowsReportFile(const std::string& path) : path_(WideFromBytes(CP_UTF8, path)) {
    const size_t cut = path_.find_last_of(L"\\/:");
    directory_ = cut == std::wstring::npos ? L"" : path_.substr(0, cut + 1);
    name_ = cut == std::wstring::npos ? path_ : path_.substr(cut + 1);
    if (name_.empty() || name_ == L"." || name_ == L"..") {
      problem_ = "names a directory, not a file";
      return;
    }
    Old(problem_);
  }
  const std::string& Problem() const { return problem_; }

  bool Replace(std::string_view text, std::string& problem) override {
    const bool existed = Old(problem);
    if (!problem.empty()) return false;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
      temporary = directory_ + WideFromBytes(CP_UTF8, TemporaryNameBeside(BytesFromWide(CP_UTF8, name_)));
      file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
      problem = "cannot make a new file beside it: " + SystemMessage(GetLastError());
      return false;
    }
    std::string why;
    for (std::string_view rest = text; why.empty() && !rest.empty();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(rest.size() > (1u << 30) ? (1u << 30) : rest.size());
      if (!WriteFile(file, rest.data(), chunk, &written, nullptr))
        why = SystemMessage(GetLastError());
      else if (written == 0)
        why = "nothing could be written";
      rest.remove_prefix(written);
    }
    if (why.empty() && !FlushFileBuffers(file)) why = SystemMessage(GetLastError());
    if (!CloseHandle(file) && why.empty()) why = SystemMessage(GetLastError());
    if (why.empty() &&
        !MoveFileExW(temporary.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      why = SystemMessage(GetLastError());
    if (why.empty()) return true;
    DeleteFileW(temporary.c_str());
    problem = why + (existed ? "; the old report is left as it was" : "");
    return false;
  }

 private:
  // Whether something is at the name; `problem` set when it is not a file
  // to replace.
  bool Old(std::string& problem) const {
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) problem = SystemMessage(error);
      if (error == ERROR_PATH_NOT_FOUND) problem = "its folder does not exist";
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      problem = "a link (reparse point), which is never followed; give the file itself";
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      problem = "names a directory, not a file";
    return true;
  }

  std::wstring path_, directory_, name_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<ReportFile> ReportFile::Open(const std::string& path, std::string& problem) {
  auto file = std::make_unique<WindowsReportFile>(path);
  problem = file->Problem();
  if (!problem.empty()) return nullptr;
  return file;
}

}  // namespace lichuan
