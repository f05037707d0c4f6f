#pragma once
// One GTK widget per row of the window definition.

#include <gtk/gtk.h>

#include "ui/window_definition.h"

namespace lichuan::ui {

// The widget for `control`, sized to its definition and styled after its
// kind; not yet shown or placed.
GtkWidget* CreateControl(const ControlDefinition& control);

// Paints the client area in the theme's window colour, GTK's counterpart of
// the Windows button face, whatever a theme gives its layouts.
void PaintClientArea(GtkWidget* client);

}  // namespace lichuan::ui
