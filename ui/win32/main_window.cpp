// Start-up of the Windows program: OLE, the main window built from the window
// definition, and the message loop with the window's keys.
// <windows.h> must precede the other Windows headers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "ui/main_window.h"

#include <memory>
#include <thread>

#include "encoding/wide_text_win32.h"
#include "ui/actions.h"
#include "ui/win32/action_platform.h"
#include "ui/win32/controls.h"
#include "ui/win32/dpi.h"
#include "ui/win32/resource_ids.h"
#include "ui/window_definition.h"
#include "ui/window_markers.h"
#include "web/fetch_session.h"
#include "web/markers_channel.h"
#include "web/markers_state.h"

namespace lichuan::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"LichuanMainWindow";

// Everything the window keeps for its lifetime.
struct MainWindowState {
  HWND window = nullptr;
  MainWindowControls controls;
  HWND lastFocus = nullptr;  // given back when the window is activated again
  std::unique_ptr<WindowMarkers> markers;
  std::thread dailyFetch;  // the background fetch of the marker table
};

// The daily fetch of the marker table starts this long after the window is
// shown (within 10 s), on a thread of its own.
constexpr UINT_PTR kDailyFetchTimer = 1;
constexpr UINT kDailyFetchDelayMs = 3000;

MainWindowState state;

HWND Control(ControlIndex index) { return state.controls.windows[index]; }

void FocusControl(HWND control) {
  SetFocus(control);
  // Like a dialog, arriving in the address box by keyboard selects it all.
  if (control == Control(kAddressBox)) SendMessageW(control, EM_SETSEL, 0, -1);
}

void OnStartButton() {
  const HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  Win32ActionPlatform platform(state.controls);
  WindowMarkers& markers = *state.markers;
  const FetchOptions options;
  OnStartDownloadClicked(
      platform, [&](const Text& address) { return markers.Resolve(address, options); },
      [&] { return markers.Fetch(options); });
  SetCursor(previous);
}

// Sizes the window and everything in it for the given DPI, its top-left
// corner at the given screen point.
void LayOutWindow(UINT dpi, int left, int top) {
  SetWindowPos(state.window, nullptr, left, top, ScaledForDpi(kWindowWidth, dpi),
               ScaledForDpi(kWindowHeight, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  LayOutControls(state.controls, dpi);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kDailyFetchTimer) break;
      KillTimer(window, kDailyFetchTimer);
      if (state.markers->DailyFetchDue() && !state.dailyFetch.joinable())
        state.dailyFetch = std::thread([markers = state.markers.get()] {
          const FetchSession session;  // OLE on this thread, for the request component
          markers->Fetch(FetchOptions{});
        });
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kFirstControlId + kStartButton && HIWORD(wParam) == BN_CLICKED) OnStartButton();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another DPI: drawn again at the new scale,
      // where the system suggests, which keeps the window on that monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      LayOutWindow(HIWORD(wParam), suggested->left, suggested->top);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      return LabelColours(state.controls, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        state.lastFocus = GetFocus();
      } else if (state.lastFocus != nullptr && IsChild(window, state.lastFocus)) {
        SetFocus(state.lastFocus);
        return 0;
      }
      break;
    case WM_DESTROY:
      DestroyControlFonts(state.controls);
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window's keys, for the window and every control in it: Esc closes,
// Tab and Shift+Tab move between the tab stops, Enter does nothing. True
// when the message was one of them and is used up.
bool HandleWindowKey(const MSG& message) {
  if (message.hwnd != state.window && !IsChild(state.window, message.hwnd)) return false;
  const auto key = static_cast<int>(message.wParam);
  if (message.message == WM_KEYDOWN) {
    if (key == VK_ESCAPE) {
      DestroyWindow(state.window);
      return true;
    }
    if (key == VK_TAB) {
      const bool backwards = GetKeyState(VK_SHIFT) < 0;
      const HWND next = GetNextDlgTabItem(state.window, GetFocus(), backwards);
      if (next != nullptr) FocusControl(next);
      return true;
    }
    return key == VK_RETURN;
  }
  // The characters of those keys would make an edit box beep.
  if (message.message == WM_CHAR) return key == VK_ESCAPE || key == VK_TAB || key == VK_RETURN;
  return false;
}

bool RegisterWindowClass(HINSTANCE instance, HICON icon) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hIconSm = icon;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassExW(&windowClass) != 0;
}

int ReportStartFailure() {
  MessageBoxW(nullptr, L"The main window could not be created.", WideFromBytes(CP_UTF8, kWindowTitle).c_str(),
              MB_OK | MB_ICONERROR);
  return 1;
}

}  // namespace

int RunMainWindow() {
  // OLE stays initialised while the window lives: every page fetch relies on it.
  const FetchSession session;
  state.markers = std::make_unique<WindowMarkers>(BuildMarkersChannel(), MarkersStateDirectory());
  const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&commonControls);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // The icon is 32 x 32 in 32-bit colour; it serves as the small icon too.
  const auto icon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(LICHUAN_ICON_ID), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  if (!RegisterWindowClass(instance, icon)) return ReportStartFailure();

  // Fixed border, minimise box but no maximise box; its own taskbar button.
  // Created where it goes at 96 DPI; its DPI is known once it exists.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  state.window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, WideFromBytes(CP_UTF8, kWindowTitle).c_str(),
                                 style, CentredLeft(screenWidth), CentredTop(screenHeight), kWindowWidth,
                                 kWindowHeight, nullptr, nullptr, instance, nullptr);
  if (state.window == nullptr) return ReportStartFailure();
  const UINT dpi = WindowDpi(state.window);
  const int width = ScaledForDpi(kWindowWidth, dpi), height = ScaledForDpi(kWindowHeight, dpi);
  SetWindowPos(state.window, nullptr, CentredLeft(screenWidth, width), CentredTop(screenHeight, height),
               width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!CreateControls(state.window, state.controls, dpi)) {
    DestroyWindow(state.window);
    return ReportStartFailure();
  }
  SendMessageW(state.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(state.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  ShowWindow(state.window, SW_SHOWNORMAL);
  UpdateWindow(state.window);
  SetFocus(Control(kAddressBox));
  if (state.markers->Enabled()) SetTimer(state.window, kDailyFetchTimer, kDailyFetchDelayMs, nullptr);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (HandleWindowKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (state.dailyFetch.joinable()) state.dailyFetch.join();
  return static_cast<int>(message.wParam);
}

}  // namespace lichuan::ui
