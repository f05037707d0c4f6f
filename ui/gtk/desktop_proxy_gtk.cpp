#include "ui/gtk/desktop_proxy_gtk.h"

#include <gio/gio.h>

namespace lichuan::ui {

std::string DesktopProxyFor(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  // The first of the proxies to try is the one used; a resolver that fails
  // leaves the choice to the environment rather than to no proxy at all.
  std::string chosen = proxies != nullptr && proxies[0] != nullptr ? proxies[0] : "";
  g_strfreev(proxies);
  if (error != nullptr) g_error_free(error);
  return chosen;
}

}  // namespace lichuan::ui
