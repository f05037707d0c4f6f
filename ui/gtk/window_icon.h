#pragma once
// The program's icon, ui/lichuan.ico, built into the program file.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lichuan::ui {

// A new reference, or null if the image cannot be read.
GdkPixbuf* LoadWindowIcon();

}  // namespace lichuan::ui
