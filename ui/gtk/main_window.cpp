// The main window on GTK 3, built from the window definition, with its keys
// and the click on 解析.
#include "ui/main_window.h"

#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application_id.h"
#include "ui/actions.h"
#include "ui/gtk/action_platform.h"
#include "ui/gtk/controls.h"
#include "ui/gtk/desktop_proxy.h"
#include "ui/gtk/held_input.h"
#include "ui/gtk/outer_size.h"
#include "ui/gtk/window_icon.h"
#include "ui/window_definition.h"
#include "ui/window_markers.h"
#include "web/download_link_resolver.h"
#include "web/markers_channel.h"
#include "web/markers_state.h"

namespace lichuan::ui {
namespace {

struct MainWindow {
  GtkWidget* window = nullptr;
  std::array<GtkWidget*, kControls.size()> controls{};
  std::vector<GtkWidget*> tabStops;  // in the table's order
  std::unique_ptr<HeldInput> heldInput;
  bool clickRunning = false;
  int clicksWaiting = 0;  // clicks that came while one ran, by other means than input
  bool closed = false;
  gulong afterPaintHandler = 0;
  std::unique_ptr<WindowMarkers> markers;
  std::thread dailyFetch;  // the background fetch of the marker table

  GtkEntry* Entry(ControlIndex index) const { return GTK_ENTRY(controls[index]); }
};

GdkRectangle ScreenGeometry(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle geometry{0, 0, kWindowWidth, kWindowHeight};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

// The click itself: the UI thread is blocked until it returns, so the
// window shows the busy cursor meanwhile.
gboolean RunClick(gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  if (main->closed) return G_SOURCE_REMOVE;
  // Everything drawn so far reaches the screen before the thread blocks.
  gdk_display_sync(gtk_widget_get_display(main->window));
  GtkActionPlatform platform(GTK_WINDOW(main->window), main->Entry(kAddressBox), main->Entry(kResultBox));
  DesktopProxy proxy;  // the click's, for all its fetches
  FetchOptions options;
  options.proxyFor = proxy.Lookup();
  WindowMarkers& markers = *main->markers;
  OnStartDownloadClicked(
      platform, [&](const Text& address) { return markers.Resolve(address, options); },
      [&] { return markers.Fetch(options); });
  if (!main->closed) gdk_window_set_cursor(gtk_widget_get_window(main->window), nullptr);
  main->clickRunning = false;
  if (main->clicksWaiting > 0 && !main->closed) {
    --main->clicksWaiting;
    gtk_button_clicked(GTK_BUTTON(main->controls[kStartButton]));
  }
  // Input that came during the click is acted on now, in order; if it
  // starts another click, the rest waits for that one.
  if (!main->clickRunning) main->heldInput->Release();
  return G_SOURCE_REMOVE;
}

void OnPaintedBeforeClick(GdkFrameClock* clock, gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  g_signal_handler_disconnect(clock, main->afterPaintHandler);
  g_idle_add(RunClick, main);
}

// Holds the window's input, sets the busy cursor and lets one frame be drawn
// (the released button, the cursor) before the click blocks the thread.
void OnStartButtonClicked(GtkButton*, gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  if (main->clickRunning) {
    // Held input cannot get here; an assistive technology's press can.
    ++main->clicksWaiting;
    return;
  }
  main->clickRunning = true;
  main->heldInput->Hold();
  GdkWindow* window = gtk_widget_get_window(main->window);
  GdkCursor* busy = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
  gdk_window_set_cursor(window, busy);
  if (busy != nullptr) g_object_unref(busy);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(main->window);
  main->afterPaintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(OnPaintedBeforeClick), main);
  gtk_widget_queue_draw(main->window);
}

// The tab stop after (or before) the focused control, in the table's order,
// wrapping around.
void MoveFocus(MainWindow& main, bool backwards) {
  const std::vector<GtkWidget*>& stops = main.tabStops;
  if (stops.empty()) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(main.window));
  std::size_t at = stops.size();
  for (std::size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == focus) at = i;
  std::size_t next = 0;
  if (at == stops.size())
    next = backwards ? stops.size() - 1 : 0;
  else
    next = (at + (backwards ? stops.size() - 1 : 1)) % stops.size();
  gtk_widget_grab_focus(stops[next]);
}

// Esc closes from any control; Tab and Shift+Tab move between the visible
// tab stops only; Enter does nothing, there being no default button.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  switch (event->keyval) {
    case GDK_KEY_Escape: gtk_window_close(GTK_WINDOW(main->window)); return TRUE;
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab: MoveFocus(*main, (event->state & GDK_SHIFT_MASK) != 0); return TRUE;
    case GDK_KEY_ISO_Left_Tab: MoveFocus(*main, true); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return TRUE;
    default: return FALSE;
  }
}

// A caption with the minimise box and the close box, nothing else.
void OnRealize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  gdk_window_set_functions(window,
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE |
                                                                  GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
}

void OnDestroy(GtkWidget*, gpointer data) {
  static_cast<MainWindow*>(data)->closed = true;
  gtk_main_quit();
}

// A label names the control that follows it in the table when that control
// takes the focus, as Windows names an edit box after the label before it:
// screen readers announce 编辑框1 as "地址：". A button names itself.
void NameControlsByLabels(MainWindow& main) {
  for (std::size_t i = 0; i + 1 < kControls.size(); ++i) {
    const ControlKind kind = kControls[i].kind;
    if (kind != ControlKind::Label && kind != ControlKind::TransparentLabel) continue;
    if (!kControls[i + 1].tabStop) continue;
    GtkWidget* named = main.controls[i + 1];
    gtk_label_set_mnemonic_widget(GTK_LABEL(main.controls[i]), named);
    atk_object_set_name(gtk_widget_get_accessible(named), std::string(kControls[i].text).c_str());
  }
}

void BuildWindow(MainWindow& main) {
  main.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(main.window);
  gtk_window_set_title(window, std::string(kWindowTitle).c_str());
  gtk_window_set_resizable(window, FALSE);
  // GDK would make the class part of WM_CLASS the id with a capital first
  // letter; the desktop entry's StartupWMClass is the id as it is.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(window, LICHUAN_APPLICATION_ID, LICHUAN_APPLICATION_ID);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (GdkPixbuf* icon = LoadWindowIcon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }

  // A layout rather than a GtkFixed: its size is its own, not that of the
  // controls, so the client area can shrink to make room for the frame.
  GtkWidget* client = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(window), client);
  PaintClientArea(client);
  KeepOuterSize(window, client, kWindowWidth, kWindowHeight);
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlDefinition& control = kControls[i];
    main.controls[i] = CreateControl(control);
    gtk_layout_put(GTK_LAYOUT(client), main.controls[i], control.left, control.top);
    if (control.visible) gtk_widget_show(main.controls[i]);
    if (control.visible && control.tabStop) main.tabStops.push_back(main.controls[i]);
  }
  NameControlsByLabels(main);
  gtk_widget_show(client);

  const GdkRectangle screen = ScreenGeometry(gtk_widget_get_display(main.window));
  gtk_window_move(window, screen.x + CentredLeft(screen.width), screen.y + CentredTop(screen.height));

  g_signal_connect_after(main.window, "realize", G_CALLBACK(OnRealize), nullptr);
  g_signal_connect(main.window, "key-press-event", G_CALLBACK(OnKeyPress), &main);
  g_signal_connect(main.window, "destroy", G_CALLBACK(OnDestroy), &main);
  g_signal_connect(main.controls[kStartButton], "clicked", G_CALLBACK(OnStartButtonClicked), &main);
}

// The daily fetch of the marker table, on a thread of its own so that it
// never holds up the window or a click.
gboolean StartDailyFetch(gpointer data) {
  auto* main = static_cast<MainWindow*>(data);
  if (!main->closed && main->markers->DailyFetchDue())
    main->dailyFetch = std::thread([markers = main->markers.get()] {
      DesktopProxy proxy;
      FetchOptions options;
      options.proxyFor = proxy.Lookup();
      markers->Fetch(options);
    });
  return G_SOURCE_REMOVE;
}

// Within 10 s after the window is shown, once it has settled.
constexpr guint kDailyFetchDelaySeconds = 3;

}  // namespace

int RunMainWindow() {
  // The program takes no command-line arguments.
  // The application id is the program's name to the desktop: its WM_CLASS
  // (both parts) on X11, its app id on Wayland.
  g_set_prgname(LICHUAN_APPLICATION_ID);
  g_set_application_name(std::string(kWindowTitle).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    // Whoever ran it from a terminal (with --help or --version, say) learns
    // which program this is and where the command line is.
    std::fputs("lichuan " LICHUAN_VERSION
               ": cannot open the display\n"
               "lichuan is a window program and takes no options; the command-line driver is\n"
               "lichuan-resolve (lichuan-resolve --help).\n",
               stderr);
    return 1;
  }
  MainWindow main;
  main.markers = std::make_unique<WindowMarkers>(BuildMarkersChannel(), MarkersStateDirectory());
  BuildWindow(main);
  main.heldInput = std::make_unique<HeldInput>(main.window);
  gtk_entry_grab_focus_without_selecting(main.Entry(kAddressBox));
  gtk_widget_show(main.window);
  if (main.markers->Enabled()) g_timeout_add_seconds(kDailyFetchDelaySeconds, StartDailyFetch, &main);
  gtk_main();
  if (main.dailyFetch.joinable()) main.dailyFetch.join();
  return 0;
}

}  // namespace lichuan::ui
