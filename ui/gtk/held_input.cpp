/*
 * Sends every GDK event through Dispatch, which queues copies of the main window's input while
 * holding and hands everything else straight to GTK. Release replays the queue oldest first and
 * stops as soon as a replayed event calls Hold again. The destructor puts back a plain
 * pass-through handler and frees any copies still waiting.
 */
#include "ui/gtk/held_input.h"

namespace lichuan::ui {

HeldInput::HeldInput(GtkWidget* window) : window_(window) {
  gdk_event_handler_set(&HeldInput::Dispatch, this, nullptr);
}

HeldInput::~HeldInput() {
  // The pass-through handler goes back first, so GDK never calls Dispatch with this object gone.
  // Waiting copies are freed without being acted on.
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  g_queue_clear_full(&waiting_, [](gpointer event) { gdk_event_free(static_cast<GdkEvent*>(event)); });
}

// What the user does to the window: keys, the pointer, and closing it from
// its frame (a close box pressed during a click closes the window after it).
bool HeldInput::IsWindowInput(const GdkEvent* event) const {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_DELETE: break;
    default: return false;
  }
  // Events on any child GdkWindow of the main window count, since the check uses their toplevel. A
  // null window on either side means the event is not held.
  GdkWindow* target = event->any.window;
  GdkWindow* own = gtk_widget_get_window(window_);
  return target != nullptr && own != nullptr && gdk_window_get_toplevel(target) == own;
}

void HeldInput::Dispatch(GdkEvent* event, gpointer data) {
  auto* self = static_cast<HeldInput*>(data);
  if (self->holding_ && self->IsWindowInput(event)) {
    // The queue owns the copy; Release or the destructor frees it.
    g_queue_push_tail(&self->waiting_, gdk_event_copy(event));
    return;
  }
  gtk_main_do_event(event);
}

void HeldInput::Release() {
  holding_ = false;
  // holding_ is checked on each pass because a replayed click may call Hold, leaving the rest
  // queued.
  while (!holding_ && !g_queue_is_empty(&waiting_)) {
    auto* event = static_cast<GdkEvent*>(g_queue_pop_head(&waiting_));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

}  // namespace lichuan::ui
