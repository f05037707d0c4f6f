#pragma once
// Keeps a window's input waiting while the program is busy with a click and
// hands it on in arrival order once the click ends, the way Windows leaves
// input in the thread's queue while a message handler runs: an Esc or a
// second click that comes during a click is acted on after it, never lost.

#include <gtk/gtk.h>

namespace lichuan::ui {

// Installs itself as GDK's event handler for the life of the program; other
// windows (the notice) get their input as usual.
class HeldInput {
 public:
  explicit HeldInput(GtkWidget* window);
  ~HeldInput();
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  // From now on the window's input waits.
  void Hold() { holding_ = true; }
  // Hands on what waited, oldest first. An event handed on may start holding
  // again (a second click); what is left then waits for the next release.
  void Release();

 private:
  static void Dispatch(GdkEvent* event, gpointer self);
  bool IsWindowInput(const GdkEvent* event) const;

  GtkWidget* window_;
  bool holding_ = false;
  GQueue waiting_ = G_QUEUE_INIT;  // of GdkEvent* copies
};

}  // namespace lichuan::ui
