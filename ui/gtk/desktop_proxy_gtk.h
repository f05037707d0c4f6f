#pragma once
// The desktop's proxy for an address, as GIO's proxy resolver answers it:
// GNOME's proxy settings, a PAC file, or the proxy environment variables,
// whichever the desktop follows.

#include <string>

namespace lichuan::ui {

// "direct://", a proxy address such as "http://127.0.0.1:8080", or "" when
// the desktop gives no answer (the environment then decides).
std::string DesktopProxyFor(const std::string& url);

}  // namespace lichuan::ui
