#include "ui/win32/action_platform.h"

#include <shellapi.h>

#include <string>

#include "encoding/wide_text_win32.h"

namespace lichuan::ui {

// Box contents are addresses, Texts like every other. Boxes and launches go
// through the W forms: the A forms convert with the system's ANSI code
// page, which need not be CP936, and would turn a character it cannot hold
// into "?" without a word.
std::optional<Text> Win32ActionPlatform::ReadBox(Box box) {
  const HWND edit = BoxWindow(box);
  const int length = GetWindowTextLengthW(edit);
  if (length <= 0) return Text();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(edit, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return ExactBytesFromWide(kCp936, text);
}

void Win32ActionPlatform::WriteBox(Box box, const Text& text) {
  SetWindowTextW(BoxWindow(box), WideFromBytes(kCp936, text).c_str());
}

// Notices are UTF-8 in the source; the W form shows them whatever the
// system's ANSI code page is.
void Win32ActionPlatform::ShowNotice(std::string_view message) {
  MessageBoxW(nullptr, WideFromBytes(CP_UTF8, message).c_str(), WideFromBytes(CP_UTF8, NoticeCaption).c_str(),
              MB_OK | MB_TASKMODAL);
}

void Win32ActionPlatform::OpenWithShell(const Text& target) {
  ShellExecuteW(nullptr, L"open", WideFromBytes(kCp936, target).c_str(), L"", L"", SW_SHOWNORMAL);
}

void Win32ActionPlatform::OpenUrl(const Text& address) {
  // A running browser window with this exact title, if any, owns whatever
  // the shell shows for the launch.
  const HWND owner = FindWindowExW(nullptr, nullptr, nullptr, L"Microsoft Internet Explorer");
  ShellExecuteW(owner, L"open", WideFromBytes(kCp936, address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32ActionPlatform::Pause(std::chrono::milliseconds duration) {
  Sleep(static_cast<DWORD>(duration.count()));
}

}  // namespace lichuan::ui
