#pragma once
// Keeps a fixed-size window's outer size, frame included, at the size its
// definition gives: the client area shrinks by whatever frame the window
// manager adds. Without a window manager the client area is the whole size.

#include <gtk/gtk.h>

namespace lichuan::ui {

// `client` is the window's only child; its size request becomes the client
// area. `width` and `height` are the outer size.
void KeepOuterSize(GtkWindow* window, GtkWidget* client, int width, int height);

}  // namespace lichuan::ui
