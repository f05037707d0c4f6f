#include "ui/win32/controls.h"

#include "encoding/wide_text_win32.h"
#include "ui/win32/dpi.h"

namespace lichuan::ui {
namespace {

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

ControlClass ClassFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::TransparentLabel:
      // SS_CENTERIMAGE keeps a one-line text vertically centred.
      return {L"STATIC", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0};
    case ControlKind::Edit:
      // No ES_NOHIDESEL: the selection is hidden while the box is unfocused.
      return {L"EDIT", ES_CENTER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
      return {L"BUTTON", BS_PUSHBUTTON, 0};  // never BS_DEFPUSHBUTTON: Enter does nothing
    case ControlKind::Label:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};  // SS_LEFT wraps at word boundaries
  }
  return {L"STATIC", 0, 0};
}

// A font of the given character height (negative: the cell height minus
// internal leading), normal weight, the system's default face and charset.
HFONT CreateFontOfHeight(int pixels) {
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, nullptr);
}

// The font a row asks for at the given DPI.
HFONT CreateFontForDpi(const ControlDefinition& definition, UINT dpi) {
  if (definition.fontHeight == 0) return CreateGuiFontForDpi(dpi);
  return CreateFontOfHeight(ScaledForDpi(definition.fontHeight, dpi));
}

void DeleteFonts(const std::array<HFONT, kControls.size()>& fonts) {
  for (const HFONT font : fonts)
    if (font != nullptr) DeleteObject(font);
}

}  // namespace

bool CreateControls(HWND parent, MainWindowControls& controls, UINT dpi) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  for (size_t i = 0; i < kControls.size(); ++i) {
    const ControlDefinition& definition = kControls[i];
    const ControlClass type = ClassFor(definition.kind);
    DWORD style = WS_CHILD | type.style;
    if (definition.visible) style |= WS_VISIBLE;
    if (definition.tabStop) style |= WS_TABSTOP;
    // Placed as defined; LayOutControls scales the place below.
    const HWND control =
        CreateWindowExW(type.exStyle, type.name, WideFromBytes(CP_UTF8, definition.text).c_str(), style,
                        definition.left, definition.top, definition.width, definition.height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
                        instance, nullptr);
    if (control == nullptr) return false;
    controls.windows[i] = control;
    // An address may be of any length.
    if (definition.kind == ControlKind::Edit) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
  }
  LayOutControls(controls, dpi);
  return true;
}

void LayOutControls(MainWindowControls& controls, UINT dpi) {
  const auto oldFonts = controls.fonts;
  for (size_t i = 0; i < kControls.size(); ++i) {
    const ControlDefinition& definition = kControls[i];
    const HWND control = controls.windows[i];
    SetWindowPos(control, nullptr, ScaledForDpi(definition.left, dpi), ScaledForDpi(definition.top, dpi),
                 ScaledForDpi(definition.width, dpi), ScaledForDpi(definition.height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    controls.fonts[i] = CreateFontForDpi(definition, dpi);
    // Without a font of its own a control keeps the system font, which is
    // still readable; the stock GUI font is the nearer stand-in.
    const HFONT font = controls.fonts[i] != nullptr ? controls.fonts[i]
                                                    : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Only now that no control uses them any more.
  DeleteFonts(oldFonts);
}

void DestroyControlFonts(MainWindowControls& controls) {
  DeleteFonts(controls.fonts);
  controls.fonts = {};
}

LRESULT LabelColours(const MainWindowControls& controls, HDC dc, HWND label) {
  // Black in the standard scheme; whatever reads on the face in a
  // high-contrast one.
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (size_t i = 0; i < kControls.size(); ++i) {
    if (controls.windows[i] == label && kControls[i].kind == ControlKind::TransparentLabel) {
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace lichuan::ui
