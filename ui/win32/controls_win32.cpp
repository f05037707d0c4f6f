#include "ui/win32/controls_win32.h"

#include "text/wide_text_win32.h"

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

}  // namespace

bool CreateControls(HWND parent, MainWindowControls& controls) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  const auto guiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < kControls.size(); ++i) {
    const ControlDefinition& definition = kControls[i];
    const ControlClass type = ClassFor(definition.kind);
    DWORD style = WS_CHILD | type.style;
    if (definition.visible) style |= WS_VISIBLE;
    if (definition.tabStop) style |= WS_TABSTOP;
    const HWND control =
        CreateWindowExW(type.exStyle, type.name, WideFromBytes(CP_UTF8, definition.text).c_str(), style,
                        definition.left, definition.top, definition.width, definition.height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + static_cast<int>(i))),
                        instance, nullptr);
    if (control == nullptr) return false;
    controls.windows[i] = control;

    HFONT font = guiFont;
    if (definition.fontHeight != 0) {
      if (controls.ownFont == nullptr) controls.ownFont = CreateFontOfHeight(definition.fontHeight);
      if (controls.ownFont != nullptr) font = controls.ownFont;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // An address may be of any length.
    if (definition.kind == ControlKind::Edit) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
  }
  return true;
}

void DestroyControlFonts(MainWindowControls& controls) {
  if (controls.ownFont != nullptr) DeleteObject(controls.ownFont);
  controls.ownFont = nullptr;
}

LRESULT LabelColours(const MainWindowControls& controls, HDC dc, HWND label) {
  SetTextColor(dc, RGB(0, 0, 0));
  if (label == controls.windows[kAddressLabel]) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  }
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace lichuan::ui
