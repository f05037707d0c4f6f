#pragma once
// The button logic's platform side on Windows: the two edit boxes, the
// notice, the two shell launches and the pause.

#include <windows.h>

#include "ui/actions.h"
#include "ui/win32/controls.h"

namespace lichuan::ui {

// The control of the window definition that holds each box.
constexpr ControlIndex ControlOf(Box box) { return box == Box::PageAddress ? kAddressBox : kResultBox; }

class Win32ActionPlatform final : public ActionPlatform {
 public:
  explicit Win32ActionPlatform(const MainWindowControls& controls) : controls_(controls) {}

  std::optional<Text> ReadBox(Box box) override;
  void WriteBox(Box box, const Text& text) override;
  void ShowNotice(std::string_view message) override;
  void OpenWithShell(const Text& target) override;
  void OpenUrl(const Text& address) override;
  void Pause(std::chrono::milliseconds duration) override;

 private:
  HWND BoxWindow(Box box) const { return controls_.windows[ControlOf(box)]; }

  const MainWindowControls& controls_;
};

}  // namespace lichuan::ui
