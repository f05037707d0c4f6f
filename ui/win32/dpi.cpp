#include "ui/win32/dpi.h"

namespace lichuan::ui {
namespace {

// The DPI of the screen's device context: the system DPI.
UINT ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefinitionDpi;
}

// A function of user32 that older systems lack, or null.
template <typename Function>
Function User32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // The cast through void(*)() keeps -Wcast-function-type quiet: the type is
  // the one the function is documented with.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

}  // namespace

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  return ScreenDpi();
}

HFONT CreateGuiFontForDpi(UINT dpi) {
  LOGFONTW font{};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) == 0) return nullptr;
  const auto systemDpi = static_cast<int>(ScreenDpi());
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), systemDpi);
  font.lfWidth = MulDiv(font.lfWidth, static_cast<int>(dpi), systemDpi);
  return CreateFontIndirectW(&font);
}

}  // namespace lichuan::ui
