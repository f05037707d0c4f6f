#include "ui/gtk/action_platform_gtk.h"

#include <string>

#include "encoding/cp936_utf8.h"

namespace lichuan::ui {
namespace {

// Hands the address to the desktop's default handler without waiting for it.
// xdg-open follows the desktop's own settings; GIO's lookup is the fallback
// on systems without it.
void LaunchWithDefaultHandler(const Text& address) {
  const std::string uri = Utf8FromCp936(address);
  if (gchar* xdgOpen = g_find_program_in_path("xdg-open")) {
    gchar* argv[] = {xdgOpen, const_cast<gchar*>(uri.c_str()), nullptr};
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    g_free(xdgOpen);
  } else {
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
  }
}

}  // namespace

std::optional<Text> GtkActionPlatform::ReadBox(Box box) {
  return ExactCp936FromUtf8(gtk_entry_get_text(Entry(box)));
}

void GtkActionPlatform::WriteBox(Box box, const Text& text) {
  gtk_entry_set_text(Entry(box), Utf8FromCp936(text).c_str());
}

void GtkActionPlatform::ShowNotice(std::string_view message) {
  const std::string text(message);
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(NoticeCaption).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Without the Windows shell both launches are the same operation; the owner
// window and the argument conventions that tell them apart there do not exist.
void GtkActionPlatform::OpenWithShell(const Text& target) { LaunchWithDefaultHandler(target); }
void GtkActionPlatform::OpenUrl(const Text& address) { LaunchWithDefaultHandler(address); }

void GtkActionPlatform::Pause(std::chrono::milliseconds duration) {
  g_usleep(static_cast<gulong>(duration.count()) * 1000);
}

}  // namespace lichuan::ui
