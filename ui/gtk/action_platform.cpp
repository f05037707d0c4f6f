#include "ui/gtk/action_platform.h"

#include <sys/wait.h>

#include <string>

#include "encoding/cp936_utf8.h"

namespace lichuan::ui {
namespace {

// What a launch that failed says; the address is text the user can select
// and copy, to open it by other means.
constexpr const char* kLaunchFailed = "无法打开下载地址";  // UTF-8

void ShowLaunchFailure(GtkWindow* window, const std::string& why, const std::string& uri) {
  // One notice at a time: both launches of a click fail alike.
  static bool showing = false;
  if (showing) return;
  showing = true;
  GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
                                             "%s：%s", kLaunchFailed, why.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(NoticeCaption).c_str());
  GtkWidget* address = gtk_label_new(uri.c_str());
  gtk_label_set_selectable(GTK_LABEL(address), TRUE);
  gtk_label_set_line_wrap(GTK_LABEL(address), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(address), PANGO_WRAP_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(address), 60);
  gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), address);
  gtk_widget_show(address);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  showing = false;
}

struct PendingLaunch {
  GtkWindow* window;
  std::string uri;
};

// xdg-open's exit status, once it ends: anything but 0 is a launch that failed.
void OnHandlerExited(GPid pid, gint status, gpointer data) {
  auto* launch = static_cast<PendingLaunch*>(data);
  g_spawn_close_pid(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = WIFEXITED(status) ? "xdg-open 结束，状态 " + std::to_string(WEXITSTATUS(status))
                                              : std::string("xdg-open 异常结束");
    ShowLaunchFailure(launch->window, why, launch->uri);
  }
  delete launch;
}

// Hands the address to the desktop's default handler without waiting for it.
// xdg-open follows the desktop's own settings; GIO's lookup is the fallback
// on systems without it. A launch that fails is said in a notice that shows
// the address.
void LaunchWithDefaultHandler(GtkWindow* window, const Text& address) {
  const std::string uri = Utf8FromCp936(address);
  GError* error = nullptr;
  if (gchar* xdgOpen = g_find_program_in_path("xdg-open")) {
    gchar* argv[] = {xdgOpen, const_cast<gchar*>(uri.c_str()), nullptr};
    GPid pid = 0;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
      g_child_watch_add(pid, OnHandlerExited, new PendingLaunch{window, uri});
    g_free(xdgOpen);
  } else {
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  }
  if (error != nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    ShowLaunchFailure(window, why, uri);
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
void GtkActionPlatform::OpenWithShell(const Text& target) { LaunchWithDefaultHandler(window_, target); }
void GtkActionPlatform::OpenUrl(const Text& address) { LaunchWithDefaultHandler(window_, address); }

void GtkActionPlatform::Pause(std::chrono::milliseconds duration) {
  g_usleep(static_cast<gulong>(duration.count()) * 1000);
}

}  // namespace lichuan::ui
