#include "ui/gtk/outer_size.h"

namespace lichuan::ui {
namespace {

struct OuterSize {
  GtkWidget* client;
  int width, height;
  int frameWidth = 0, frameHeight = 0;  // what the frame adds, as last applied
};

// The frame is known only once the window manager has framed the window,
// and may change later (a theme change), so every configure event checks it.
gboolean OnConfigure(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* size = static_cast<OuterSize*>(data);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdkWindow, &frame);
  const int frameWidth = frame.width - gdk_window_get_width(gdkWindow);
  const int frameHeight = frame.height - gdk_window_get_height(gdkWindow);
  if (frameWidth < 0 || frameHeight < 0 || frameWidth >= size->width || frameHeight >= size->height)
    return FALSE;
  if (frameWidth != size->frameWidth || frameHeight != size->frameHeight) {
    size->frameWidth = frameWidth;
    size->frameHeight = frameHeight;
    gtk_widget_set_size_request(size->client, size->width - frameWidth, size->height - frameHeight);
  }
  return FALSE;
}

}  // namespace

void KeepOuterSize(GtkWindow* window, GtkWidget* client, int width, int height) {
  auto* size = new OuterSize{client, width, height};
  gtk_widget_set_size_request(client, width, height);
  g_signal_connect_data(
      window, "configure-event", G_CALLBACK(OnConfigure), size,
      [](gpointer data, GClosure*) { delete static_cast<OuterSize*>(data); }, static_cast<GConnectFlags>(0));
}

}  // namespace lichuan::ui
