#pragma once
// The button's platform side on Linux: the two edit boxes of the GTK window,
// a modal GTK notice, launches through the desktop's default handler, and a
// pause that blocks the UI thread.

#include <gtk/gtk.h>

#include "ui/actions.h"

namespace lichuan::ui {

class GtkActionPlatform final : public ActionPlatform {
 public:
  GtkActionPlatform(GtkWindow* window, GtkEntry* pageAddress, GtkEntry* secondResult)
      : window_(window), pageAddress_(pageAddress), secondResult_(secondResult) {}

  std::optional<Text> ReadBox(Box box) override;
  void WriteBox(Box box, const Text& text) override;
  void ShowNotice(std::string_view message) override;
  void OpenWithShell(const Text& target) override;
  void OpenUrl(const Text& address) override;
  void Pause(std::chrono::milliseconds duration) override;

 private:
  GtkEntry* Entry(Box box) const { return box == Box::PageAddress ? pageAddress_ : secondResult_; }

  GtkWindow* window_;
  GtkEntry* pageAddress_;
  GtkEntry* secondResult_;
};

}  // namespace lichuan::ui
