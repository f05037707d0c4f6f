// window-probe: reports, from outside, what the running Windows program shows,
// for the end-to-end test under Wine. Prints UTF-8 lines on stdout.
//
//   window-probe main     the main window: rectangle, screen, frame styles,
//                         every control (with its text and its centre on
//                         the screen) and the focused control
//   window-probe notice   the notice box: its caption's window and its text
//   window-probe codepage the system's ANSI code page
//
// Exit status 0 when the window was found, 1 when not, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "encoding/wide_text_win32.h"
#include "ui/actions.h"
#include "ui/win32/controls.h"
#include "ui/window_definition.h"

namespace {

using namespace lichuan;
using namespace lichuan::ui;

// WM_GETTEXT rather than GetWindowText, which for another process's window
// gives the text it was created with instead of what an edit box now holds.
std::string WindowText(HWND window) {
  wchar_t buffer[4096] = {};
  const auto length =
      static_cast<int>(SendMessageW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer)));
  return BytesFromWide(CP_UTF8, std::wstring_view(buffer, static_cast<size_t>(length > 0 ? length : 0)));
}

std::string ClassName(HWND window) {
  wchar_t buffer[256] = {};
  const int length = GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  return BytesFromWide(CP_UTF8, std::wstring_view(buffer, static_cast<size_t>(length > 0 ? length : 0)));
}

HWND FindTopLevel(std::string_view utf8Title) {
  return FindWindowW(nullptr, WideFromBytes(CP_UTF8, utf8Title).c_str());
}

// The name the window definition gives a control, from its id.
std::string ControlName(HWND control) {
  const int index = GetDlgCtrlID(control) - kFirstControlId;
  if (index < 0 || index >= static_cast<int>(kControls.size())) return "?";
  return std::string(kControls[static_cast<size_t>(index)].name);
}

HWND FocusedWindow(HWND topLevel) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = GetWindowThreadProcessId(topLevel, nullptr);
  return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

int ProbeMainWindow() {
  const HWND window = FindTopLevel(kWindowTitle);
  if (window == nullptr) return 1;
  RECT frame;
  GetWindowRect(window, &frame);
  std::printf("window %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  std::printf(
      "frame caption=%d sysmenu=%d minimizebox=%d maximizebox=%d thickframe=%d appwindow=%d topmost=%d\n",
      (style & WS_CAPTION) == WS_CAPTION, (style & WS_SYSMENU) != 0, (style & WS_MINIMIZEBOX) != 0,
      (style & WS_MAXIMIZEBOX) != 0, (style & WS_THICKFRAME) != 0, (exStyle & WS_EX_APPWINDOW) != 0,
      (exStyle & WS_EX_TOPMOST) != 0);

  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT onScreen, inClient;
    GetWindowRect(child, &onScreen);
    inClient = onScreen;
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&inClient), 2);
    // centre: the screen point a mouse click on the control aims at.
    std::printf("control %s %s visible=%d at=%ld,%ld size=%ldx%ld centre=%ld,%ld text=%s\n",
                ControlName(child).c_str(), ClassName(child).c_str(), IsWindowVisible(child) ? 1 : 0,
                inClient.left, inClient.top, inClient.right - inClient.left, inClient.bottom - inClient.top,
                (onScreen.left + onScreen.right) / 2, (onScreen.top + onScreen.bottom) / 2,
                WindowText(child).c_str());
  }
  const HWND focus = FocusedWindow(window);
  std::printf("focus %s\n", focus != nullptr && IsChild(window, focus) ? ControlName(focus).c_str() : "-");
  return 0;
}

int ProbeNotice() {
  const HWND notice = FindTopLevel(NoticeCaption);
  if (notice == nullptr) return 1;
  std::printf("notice %s\n", ClassName(notice).c_str());
  for (HWND child = GetWindow(notice, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child))
      std::printf("item %s %s\n", ClassName(child).c_str(), WindowText(child).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "main") == 0) return ProbeMainWindow();
  if (argc == 2 && std::strcmp(argv[1], "notice") == 0) return ProbeNotice();
  if (argc == 2 && std::strcmp(argv[1], "codepage") == 0) return std::printf("%u\n", GetACP()) > 0 ? 0 : 1;
  std::fputs("usage: window-probe main|notice|codepage\n", stderr);
  return 2;
}
