#pragma once
// The button logic's platform side on Windows: the two edit boxes, the
// notice, the two shell launches and the pause.

#include <windows.h>

#include "ui/actions.h"

namespace lichuan::ui {

class Win32ActionPlatform final : public ActionPlatform {
 public:
  Win32ActionPlatform(HWND addressBox, HWND resultBox) : addressBox_(addressBox), resultBox_(resultBox) {}

  std::optional<Text> ReadBox(Box box) override;
  void WriteBox(Box box, const Text& text) override;
  void ShowNotice(std::string_view message) override;
  void OpenWithShell(const Text& target) override;
  void OpenUrl(const Text& address) override;
  void Pause(std::chrono::milliseconds duration) override;

 private:
  HWND BoxWindow(Box box) const { return box == Box::PageAddress ? addressBox_ : resultBox_; }

  HWND addressBox_;
  HWND resultBox_;
};

}  // namespace lichuan::ui
