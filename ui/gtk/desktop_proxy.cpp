#include "ui/gtk/desktop_proxy.h"

#include <gio/gio.h>

namespace lichuan::ui {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProxySettings = "org.gnome.system.proxy";
// How long a cancelled lookup is given to end, once its deadline has passed.
constexpr std::chrono::milliseconds kCancelGrace{250};

// Whether GNOME's proxy settings name a proxy or a PAC file (mode "manual" or
// "auto"). Read on the caller's own main context, where the settings' backend
// is made and keeps watching for changes.
bool DesktopHasProxySetting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, kProxySettings, TRUE) : nullptr;
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new(kProxySettings);
  gchar* mode = g_settings_get_string(settings, "mode");
  const bool set = g_strcmp0(mode, "manual") == 0 || g_strcmp0(mode, "auto") == 0;
  g_free(mode);
  g_object_unref(settings);
  return set;
}

// A new GIO resolver of GNOME's proxy settings, which reads them as they are
// now; null where GIO has none. It is taken by name on any desktop: the
// resolver GIO would choose elsewhere reads the environment by rules of its
// own.
GProxyResolver* NewDesktopResolver() {
  const auto find = [] {
    GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
    return point != nullptr ? g_io_extension_point_get_extension_by_name(point, "gnome") : nullptr;
  };
  GIOExtension* gnome = find();
  if (gnome == nullptr) {
    g_proxy_resolver_get_default();  // loads GIO's modules, if GSettings has not already
    gnome = find();
  }
  if (gnome == nullptr) return nullptr;
  return G_PROXY_RESOLVER(g_object_new(g_io_extension_get_type(gnome), nullptr));
}

// One lookup on its way. If the caller stops waiting before it ends, the
// callback frees it.
struct PendingLookup {
  bool done = false;
  bool abandoned = false;
  gchar** proxies = nullptr;
};

void OnLookedUp(GObject* resolver, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingLookup*>(data);
  pending->proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  pending->done = true;
  if (pending->abandoned) {
    g_strfreev(pending->proxies);
    delete pending;
  }
}

// Runs `context` until the lookup is done or `until` has passed; what is
// ready by then is run in any case.
void RunUntil(GMainContext* context, const PendingLookup& pending, Clock::time_point until) {
  for (;;) {
    while (!pending.done && g_main_context_iteration(context, FALSE)) {
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (pending.done || left.count() <= 0) return;
    GSource* timer = g_timeout_source_new(static_cast<guint>(left.count()));
    g_source_set_callback(
        timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
}

struct DesktopAnswer {
  std::string proxy;
  bool inTime = true;
};

// Asks the desktop's resolver on a main context of its own, so that nothing
// else of the window runs meanwhile, and cancels the lookup at `deadline`.
DesktopAnswer AskDesktop(const std::string& url, Clock::time_point deadline) {
  DesktopAnswer answer;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  if (GProxyResolver* resolver = NewDesktopResolver(); resolver != nullptr) {
    GCancellable* cancellable = g_cancellable_new();
    auto* pending = new PendingLookup;
    g_proxy_resolver_lookup_async(resolver, url.c_str(), cancellable, OnLookedUp, pending);
    RunUntil(context, *pending, deadline);
    if (!pending->done) {
      answer.inTime = false;
      g_cancellable_cancel(cancellable);
      RunUntil(context, *pending, Clock::now() + kCancelGrace);
    }
    // A lookup that failed or came too late leaves the fetch direct.
    answer.proxy = answer.inTime && pending->proxies != nullptr && pending->proxies[0] != nullptr
                       ? pending->proxies[0]
                       : "direct://";
    if (pending->done) {
      g_strfreev(pending->proxies);
      delete pending;
    } else {
      pending->abandoned = true;
    }
    g_object_unref(cancellable);
    g_object_unref(resolver);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

}  // namespace

std::string DesktopProxyFor(const std::string& url, std::chrono::steady_clock::time_point deadline) {
  return DesktopHasProxySetting() ? AskDesktop(url, deadline).proxy : "";
}

std::string DesktopProxy::For(const std::string& url, std::chrono::steady_clock::time_point deadline) {
  if (!DesktopHasProxySetting()) return "";
  if (missedDeadline_) return "direct://";
  const DesktopAnswer answer = AskDesktop(url, deadline);
  missedDeadline_ = !answer.inTime;
  return answer.proxy;
}

}  // namespace lichuan::ui
