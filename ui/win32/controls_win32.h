#pragma once
// Builds the main window's controls from the window definition and paints
// the labels the way the definition asks.

#include <windows.h>

#include <array>

#include "ui/window_definition.h"

namespace lichuan::ui {

// Each control's id is this base plus its index in kControls, so that a
// WM_COMMAND, or a test probing the window, can tell which control it is.
inline constexpr int kFirstControlId = 1001;

struct MainWindowControls {
  std::array<HWND, kControls.size()> windows{};
  HFONT ownFont = nullptr;  // the 16-pixel font of 标签1
};

// False if any control could not be created.
bool CreateControls(HWND parent, MainWindowControls& controls);
void DestroyControlFonts(MainWindowControls& controls);

// Answers WM_CTLCOLORSTATIC for the labels: the transparent label draws its
// text on whatever lies behind it, 标签1 on the button-face colour.
LRESULT LabelColours(const MainWindowControls& controls, HDC dc, HWND label);

}  // namespace lichuan::ui
