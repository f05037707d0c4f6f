#pragma once
// The window's scale. The window definition is written in pixels at 96 DPI;
// at run time every size in it is multiplied by the window's DPI / 96.
// Functions newer than Windows 7 are looked up at run time, each with a
// fallback, so that the program still starts on Windows 7.

#include <windows.h>

namespace lichuan::ui {

inline constexpr UINT kDefinitionDpi = 96;

// A length of the window definition at the given DPI, rounded to the nearest
// pixel (halves away from zero), the same way for every size and position.
inline int ScaledForDpi(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDefinitionDpi));
}

// The DPI the window is drawn at: GetDpiForWindow where the system has it
// (Windows 10 1607 and later), else the screen's, which is the system DPI
// that a system-aware program draws at on Windows 7 and 8.
UINT WindowDpi(HWND window);

// The default GUI font at the given DPI: the stock font's face with its
// height carried from the system DPI, which the stock font is made for, to
// the window's. The caller deletes it.
HFONT CreateGuiFontForDpi(UINT dpi);

}  // namespace lichuan::ui
