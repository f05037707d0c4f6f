#pragma once
// Builds the main window's controls from the window definition, lays them out
// at the window's DPI and paints the labels the way the definition asks.

#include <windows.h>

#include <array>

#include "ui/window_definition.h"

namespace lichuan::ui {

// Each control's id is this base plus its index in kControls, so that a
// WM_COMMAND, or a test probing the window, can tell which control it is.
inline constexpr int kFirstControlId = 1001;

struct MainWindowControls {
  std::array<HWND, kControls.size()> windows{};
  // Each control's font at the current DPI: its row's fontHeight, or the
  // default GUI font where that is 0.
  std::array<HFONT, kControls.size()> fonts{};
};

// Creates the controls and lays them out at the given DPI. False if any
// control could not be created.
bool CreateControls(HWND parent, MainWindowControls& controls, UINT dpi);
// Moves and sizes every control, and gives it its font, at the given DPI.
void LayOutControls(MainWindowControls& controls, UINT dpi);
void DestroyControlFonts(MainWindowControls& controls);

// Answers WM_CTLCOLORSTATIC for the labels: text in the button-text colour;
// a transparent label draws it on whatever lies behind it, the others on the
// button-face colour.
LRESULT LabelColours(const MainWindowControls& controls, HDC dc, HWND label);

}  // namespace lichuan::ui
