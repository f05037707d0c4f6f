#pragma once
// The main window as data: title, outer size and one row per control. The
// Win32 and GTK windows both build themselves from this table, so a label or
// a position changes in one place. Texts are UTF-8; each platform converts
// them at its edge.

#include <array>
#include <string_view>

#include "default_page_address.h"
#include "version.h"

namespace lichuan::ui {

enum class ControlKind {
  TransparentLabel,  // text without a background of its own, one line, vertically centred
  Edit,              // single-line edit box, text centred, sunken edge
  Button,            // push button, caption centred, never the default button
  Label,             // text on the window's colour, wrapped at word boundaries from the top
};

struct ControlDefinition {
  std::string_view name;
  ControlKind kind;
  int left, top, width, height;  // pixels, relative to the client area
  std::string_view text;         // initial text
  bool visible;
  bool tabStop;
  int fontHeight;  // character height in pixels; 0 means the default GUI font
};

// The version is the CMake project version, as everywhere else.
inline constexpr std::string_view kWindowTitle = "砾川网盘下载工具v" LICHUAN_VERSION " 永久免费";
inline constexpr int kWindowWidth = 392;  // outer size, caption and borders included
inline constexpr int kWindowHeight = 150;

// Indices into kControls, for the code that needs a particular control.
enum ControlIndex { kAddressLabel, kAddressBox, kStartButton, kPromoLabel, kResultBox };

// One row per control reads better than wrapped rows.
// clang-format off
inline constexpr std::array<ControlDefinition, 5> kControls{{
    {"透明标签1", ControlKind::TransparentLabel, 24, 19, 48, 32, "地址：", true, false, 0},
    {"编辑框1", ControlKind::Edit, 72, 24, 304, 24, LICHUAN_DEFAULT_PAGE_ADDRESS, true, true, 0},
    {"解析", ControlKind::Button, 126, 56, 136, 24, "开始下载", true, true, 0},
    {"标签1", ControlKind::Label, 16, 96, 352, 24, "获取更多最新破解软件，请关注微信：qelmorv42", true, false, 16},
    // Holds the second resolution's address between writing and reading it
    // back within one click; never shown.
    {"编辑框2", ControlKind::Edit, 70, 56, 50, 24, "", false, false, 0},
}};
// clang-format on

// Each index names the row it points at.
static_assert(kControls[kAddressLabel].name == "透明标签1");
static_assert(kControls[kAddressBox].name == "编辑框1");
static_assert(kControls[kStartButton].name == "解析");
static_assert(kControls[kPromoLabel].name == "标签1");
static_assert(kControls[kResultBox].name == "编辑框2");

// Where the window goes: centred, truncating toward zero. A window drawn at
// another scale passes its own outer size.
inline constexpr int CentredLeft(int screenWidth, int windowWidth = kWindowWidth) {
  return (screenWidth - windowWidth) / 2;
}
inline constexpr int CentredTop(int screenHeight, int windowHeight = kWindowHeight) {
  return (screenHeight - windowHeight) / 2;
}

}  // namespace lichuan::ui
