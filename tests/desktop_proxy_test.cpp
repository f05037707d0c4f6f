// The window's fetches go through the proxy the desktop names. The desktop
// here is GNOME's proxy settings in a key file of the test's own, read by
// GIO's proxy resolver as the window reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/raw_http_server.h"
#include "tools/demo_site/demo_pages.h"
#include "ui/gtk/desktop_proxy_gtk.h"
#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

using test_support::RawHttpServer;
using test_support::Response;
using test_support::SendAll;

// The demo chain for any host, answered by a proxy that records what it is
// asked for.
class ChainProxy {
 public:
  ChainProxy()
      : server_([](int socket, const std::string& head) {
          const std::string line = head.substr(0, head.find("\r\n"));
          std::string page;
          if (line.find(demo::kSoftwarePagePath) != std::string::npos)
            page = demo::SoftwarePage();
          else if (line.find(demo::kListPagePath) != std::string::npos)
            page = demo::ListPage();
          else
            page = demo::ScriptPage("http://files.example/a.zip");
          SendAll(socket, Response("200 OK", "Content-Type: text/html; charset=gbk\r\n", page));
        }) {}
  int port() const { return server_.port(); }
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const std::string& head : server_.RequestHeads()) lines.push_back(head.substr(0, head.find("\r\n")));
    return lines;
  }

 private:
  RawHttpServer server_;
};

// GNOME's proxy settings, in a key file GSettings reads instead of dconf.
void UseDesktopSettings(const std::filesystem::path& home, const std::string& settings) {
  const std::filesystem::path dir = home / "glib-2.0" / "settings";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "keyfile") << settings;
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);  // GIO follows GNOME's settings there
}

TEST(DesktopProxy, TheWindowsFetchesGoThroughTheDesktopsProxy) {
  ChainProxy proxy;
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("lichuan-desktop-proxy-" + std::to_string(::getpid()));
  UseDesktopSettings(home,
                     "[system/proxy]\nmode='manual'\nignore-hosts=['localhost']\n"
                     "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                         std::to_string(proxy.port()) + "\n");

  const std::string expected = "http://127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(ui::DesktopProxyFor("http://www.site.example/"), expected);
  EXPECT_EQ(ui::DesktopProxyFor("http://localhost/"), "direct://") << "the desktop's exceptions hold";

  FetchOptions options;
  options.timeout = std::chrono::seconds(10);
  options.proxyFor = ui::DesktopProxyFor;
  const std::string site = "http://www.site.example";
  EXPECT_EQ(ResolveDownloadLink(site + demo::kSoftwarePagePath, options), "http://files.example/a.zip");
  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{
                                      "GET " + site + demo::kSoftwarePagePath + " HTTP/1.1",
                                      "GET " + site + demo::kListPagePath + " HTTP/1.1",
                                      "GET " + site + demo::kScriptPagePath + " HTTP/1.1",
                                  }));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace lichuan
