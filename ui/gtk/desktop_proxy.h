#pragma once
// The window's proxy for an address. Where GNOME's proxy settings are in
// manual or automatic mode, the desktop decides, as GIO reads those settings
// (a PAC file included); otherwise the proxy environment variables decide by
// libcurl's rules, exactly as they do for lichuan-resolve. GIO's own reading
// of the environment differs from libcurl's (all_proxy, no_proxy="*" and bare
// suffixes), so it is never asked.

#include <chrono>
#include <string>

#include "web/page_fetch.h"

namespace lichuan::ui {

// "direct://", a proxy address such as "http://127.0.0.1:8080", or "" when
// the desktop has no proxy setting (the environment then decides). An answer
// not found by `deadline` (a PAC file that never comes, a script that never
// ends) is "direct://": the fetch goes direct, as browsers do.
std::string DesktopProxyFor(const std::string& url, std::chrono::steady_clock::time_point deadline);

// DesktopProxyFor for the fetches of one click: once the desktop has missed a
// deadline, the click's later fetches go direct at once instead of waiting
// for it again.
class DesktopProxy {
 public:
  std::string For(const std::string& url, std::chrono::steady_clock::time_point deadline);
  // For() as FetchOptions::proxyFor; valid while this object lives.
  ProxyLookup Lookup() {
    return [this](const std::string& url, std::chrono::steady_clock::time_point deadline) {
      return For(url, deadline);
    };
  }

 private:
  bool missedDeadline_ = false;
};

}  // namespace lichuan::ui
