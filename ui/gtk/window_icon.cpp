/*
 * Decodes the built-in ICO bytes into a pixbuf through a GdkPixbufLoader.
 */
#include "ui/gtk/window_icon.h"

#include <cstddef>

// Generated from ui/lichuan.ico at configure time.
extern const unsigned char kLichuanIcon[];
extern const std::size_t kLichuanIconSize;

namespace lichuan::ui {

GdkPixbuf* LoadWindowIcon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, kLichuanIcon, kLichuanIconSize, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf; this reference keeps it alive after the loader is released.
    if (icon != nullptr) g_object_ref(icon);
  } else {
    // The loader is closed after a failed write as well.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace lichuan::ui
