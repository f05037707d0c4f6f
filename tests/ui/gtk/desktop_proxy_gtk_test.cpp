// The window's fetches go where the desktop's proxy setting sends them and,
// where the desktop has none, where the proxy environment variables send them
// by libcurl's rules, exactly as lichuan-resolve's do. Every case runs the
// window's own fetch path (DesktopProxy as FetchOptions::proxyFor) against
// loopback servers that record who was asked. The desktop here is GNOME's
// proxy settings in GSettings' memory backend or in a key file of the test's
// own, and a private D-Bus session for GIO's PAC runner.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_pages.h"
#include "tests/support/raw_http_server.h"
#include "ui/gtk/desktop_proxy.h"
#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

using std::chrono::steady_clock;
using test_support::Answers;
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

std::chrono::steady_clock::time_point In(std::chrono::milliseconds time) {
  return steady_clock::now() + time;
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
  const auto later = In(std::chrono::seconds(5));
  EXPECT_EQ(ui::DesktopProxyFor("http://www.site.example/", later), expected);
  EXPECT_EQ(ui::DesktopProxyFor("http://localhost/", later), "direct://") << "the desktop's exceptions hold";

  FetchOptions options;
  options.timeout = std::chrono::seconds(10);
  ui::DesktopProxy desktop;
  options.proxyFor = desktop.Lookup();
  const std::string site = "http://www.site.example";
  EXPECT_EQ(ResolveDownloadLink(site + demo::kSoftwarePagePath, options), "http://files.example/a.zip");
  EXPECT_EQ(proxy.RequestLines(), (std::vector<std::string>{
                                      "GET " + site + demo::kSoftwarePagePath + " HTTP/1.1",
                                      "GET " + site + demo::kListPagePath + " HTTP/1.1",
                                      "GET " + site + demo::kScriptPagePath + " HTTP/1.1",
                                  }));
  std::filesystem::remove_all(home);
}

// Counts the connections made to it and keeps the first bytes of each: enough
// to see a SOCKS 5 client's greeting, which it never answers.
class ConnectionRecorder {
 public:
  ConnectionRecorder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        pollfd readable{socket, POLLIN, 0};
        char first = 0;
        if (::poll(&readable, 1, 2000) > 0 && ::recv(socket, &first, 1, 0) == 1) firstBytes_ += first;
        ++connections_;
        ::close(socket);
      }
    });
  }
  ~ConnectionRecorder() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  std::string firstBytes() const { return firstBytes_; }  // read only once the fetch is over

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::string firstBytes_;
  std::thread thread_;
};

// Where one fetch went: the site itself, the HTTP proxy or the SOCKS proxy.
enum class Went { Direct, HttpProxy, Socks };
const char* Name(Went went) {
  switch (went) {
    case Went::Direct: return "direct";
    case Went::HttpProxy: return "the HTTP proxy";
    case Went::Socks: return "the SOCKS proxy";
  }
  return "";
}

// The loopback site, an HTTP proxy that answers every request itself, a SOCKS
// proxy that only records, GNOME's settings in GSettings' memory backend, and
// a private D-Bus session that starts GIO's PAC runner when it is asked for.
class WindowProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_add_service_dir(bus_, "/usr/share/dbus-1/services");
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  void SetUp() override {
    if (!HasDesktopSettings())
      GTEST_SKIP() << "GNOME's proxy settings (gsettings-desktop-schemas) are missing";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    settings_ = g_settings_new("org.gnome.system.proxy");
    g_settings_reset(settings_, "mode");
  }
  void TearDown() override {
    if (settings_ != nullptr) g_object_unref(settings_);
  }
  static bool HasDesktopSettings() {
    GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                                              "org.gnome.system.proxy", TRUE);
    if (schema != nullptr) g_settings_schema_unref(schema);
    return schema != nullptr;
  }

  // GNOME's proxy mode, with a manual HTTP or SOCKS proxy, hosts it leaves
  // out, or a PAC file.
  void Desktop(const char* mode) { g_settings_set_string(settings_, "mode", mode); }
  void DesktopManualProxy(const char* kind, int port) {
    GSettings* child = g_settings_get_child(settings_, kind);
    g_settings_set_string(child, "host", "127.0.0.1");
    g_settings_set_int(child, "port", port);
    g_object_unref(child);
  }
  void DesktopIgnores(const char* host) {
    const char* hosts[] = {host, nullptr};
    g_settings_set_strv(settings_, "ignore-hosts", hosts);
  }
  void DesktopPac(const std::string& url) { g_settings_set_string(settings_, "autoconfig-url", url.c_str()); }

  // One fetch of `url` by the window's path; says where it went.
  Went Fetch(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const int siteBefore = static_cast<int>(site.RequestHeads().size());
    const int proxyBefore = static_cast<int>(proxy.RequestHeads().size());
    const int socksBefore = socks.connections();
    ui::DesktopProxy desktop;
    FetchOptions options;
    options.timeout = timeout;
    options.proxyFor = desktop.Lookup();
    const FetchOutcome outcome = FetchPageWithOutcome(url, options);
    const bool viaSite = static_cast<int>(site.RequestHeads().size()) > siteBefore;
    const bool viaProxy = static_cast<int>(proxy.RequestHeads().size()) > proxyBefore;
    const bool viaSocks = socks.connections() > socksBefore;
    EXPECT_EQ(viaSite + viaProxy + viaSocks, 1) << url << ": " << outcome.failure;
    if (viaSite) {
      EXPECT_EQ(outcome.body, "the site") << url;
    }
    if (viaProxy) {
      EXPECT_EQ(outcome.body, "the proxy") << url;
    }
    return viaProxy ? Went::HttpProxy : viaSocks ? Went::Socks : Went::Direct;
  }

  RawHttpServer site{Answers(Response("200 OK", "", "the site"))};
  RawHttpServer proxy{Answers(Response("200 OK", "", "the proxy"))};
  ConnectionRecorder socks;
  const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string socksAddress = "socks5://127.0.0.1:" + std::to_string(socks.port());
  // A host name libcurl takes as loopback without asking DNS.
  const std::string namedSite = "http://www.localhost:" + std::to_string(site.port()) + "/page";

 private:
  static GTestDBus* bus_;
  GSettings* settings_ = nullptr;
};
GTestDBus* WindowProxyTest::bus_ = nullptr;

struct EnvironmentCase {
  const char* what;
  std::vector<std::pair<const char*, std::string>> variables;
  bool named;  // the site by a name rather than its address
  Went went;
};

// Without a desktop setting the environment decides as it does for
// lichuan-resolve: all_proxy, no_proxy="*" and bare suffixes included, which
// GIO's own reading of the environment gets wrong.
TEST_F(WindowProxyTest, WithoutADesktopSettingTheEnvironmentDecidesAsForTheDriver) {
  ::unsetenv("XDG_CURRENT_DESKTOP");
  const EnvironmentCase cases[] = {
      {"nothing set", {}, false, Went::Direct},
      {"http_proxy", {{"http_proxy", proxyAddress}}, false, Went::HttpProxy},
      {"all_proxy, an HTTP proxy", {{"all_proxy", proxyAddress}}, false, Went::HttpProxy},
      {"all_proxy, a SOCKS 5 proxy", {{"all_proxy", socksAddress}}, false, Went::Socks},
      {"ALL_PROXY", {{"ALL_PROXY", proxyAddress}}, false, Went::HttpProxy},
      {"https_proxy is not for http", {{"https_proxy", proxyAddress}}, false, Went::Direct},
      {"no_proxy=*", {{"http_proxy", proxyAddress}, {"no_proxy", "*"}}, false, Went::Direct},
      {"no_proxy, a bare suffix",
       {{"http_proxy", proxyAddress}, {"no_proxy", "localhost"}},
       true,
       Went::Direct},
      {"NO_PROXY, a bare suffix",
       {{"all_proxy", proxyAddress}, {"NO_PROXY", "other,localhost"}},
       true,
       Went::Direct},
      {"no_proxy of another host",
       {{"http_proxy", proxyAddress}, {"no_proxy", "other.example"}},
       true,
       Went::HttpProxy},
  };
  for (const EnvironmentCase& c : cases) {
    for (const auto& [name, value] : c.variables) ::setenv(name, value.c_str(), 1);
    EXPECT_STREQ(Name(Fetch(c.named ? namedSite : site.Url("/page"))), Name(c.went)) << c.what;
    for (const auto& [name, value] : c.variables) ::unsetenv(name);
  }
  EXPECT_EQ(socks.firstBytes(), "\x05") << "a SOCKS 5 greeting";
}

// Where the desktop has a setting it decides, whatever the environment says.
TEST_F(WindowProxyTest, TheDesktopsSettingDecidesWhereItHasOne) {
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  ::setenv("all_proxy", socksAddress.c_str(), 1);
  ::setenv("no_proxy", "*", 1);
  // PAC files on a loopback server.
  RawHttpServer pacs([this](int socket, const std::string& head) {
    std::string script = "function FindProxyForURL(url, host) { return \"DIRECT\"; }";
    if (head.starts_with("GET /proxy.pac "))
      script =
          "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" + std::to_string(proxy.port()) +
          "\"; }";
    SendAll(socket, Response("200 OK", "Content-Type: application/x-ns-proxy-autoconfig\r\n", script));
  });

  Desktop("manual");
  DesktopManualProxy("http", proxy.port());
  DesktopIgnores("other.example");  // GNOME leaves loopback addresses out unless told otherwise
  EXPECT_STREQ(Name(Fetch(site.Url("/page"))), Name(Went::HttpProxy)) << "manual";
  DesktopIgnores("127.0.0.1");
  EXPECT_STREQ(Name(Fetch(site.Url("/page"))), Name(Went::Direct)) << "manual, the site left out";
  ::unsetenv("no_proxy");
  EXPECT_STREQ(Name(Fetch(site.Url("/page"))), Name(Went::Direct))
      << "the desktop's direct: the environment's proxy has no say";

  Desktop("auto");
  DesktopIgnores("other.example");
  DesktopPac(pacs.Url("/proxy.pac"));
  EXPECT_STREQ(Name(Fetch(site.Url("/page"))), Name(Went::HttpProxy)) << "a PAC file naming the proxy";
  DesktopPac(pacs.Url("/direct.pac"));
  EXPECT_STREQ(Name(Fetch(site.Url("/page"))), Name(Went::Direct)) << "a PAC file saying DIRECT";
}

// A PAC file that never comes, or a script that never ends: the lookup gives
// up at its deadline within the fetch's time-out and the fetch goes direct;
// the rest of the click's fetches do not wait for the desktop again.
TEST_F(WindowProxyTest, APacFileThatNeverAnswersLeavesTheFetchDirectWithinItsTimeOut) {
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  RawHttpServer silent([](int, const std::string&) {
    while (RawHttpServer::Serving()->Pause(50)) {
    }
  });
  RawHttpServer looping(Answers(Response("200 OK", "Content-Type: application/x-ns-proxy-autoconfig\r\n",
                                         "function FindProxyForURL(url, host) { for (;;) {} }")));
  ::setenv("http_proxy", proxyAddress.c_str(), 1);  // never used: the desktop decides
  Desktop("auto");
  DesktopIgnores("other.example");
  const std::chrono::milliseconds timeout(4000);
  for (const std::string& pac : {silent.Url("/proxy.pac"), looping.Url("/proxy.pac")}) {
    DesktopPac(pac);
    const auto started = steady_clock::now();
    EXPECT_STREQ(Name(Fetch(site.Url("/page"), timeout)), Name(Went::Direct)) << pac;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - started);
    std::printf("%s: the fetch took %lld ms of its %lld ms\n", pac.c_str(),
                static_cast<long long>(took.count()), static_cast<long long>(timeout.count()));
    EXPECT_LT(took, timeout) << pac;

    ui::DesktopProxy desktop;
    const auto asked = steady_clock::now();
    EXPECT_EQ(desktop.For(site.Url("/a"), In(std::chrono::milliseconds(300))), "direct://") << pac;
    EXPECT_GE(steady_clock::now() - asked, std::chrono::milliseconds(300))
        << pac << ": waited for its deadline";
    const auto again = steady_clock::now();
    EXPECT_EQ(desktop.For(site.Url("/b"), In(std::chrono::seconds(30))), "direct://") << pac;
    EXPECT_LT(steady_clock::now() - again, std::chrono::seconds(1))
        << pac << ": the click does not wait again";
  }
}

}  // namespace
}  // namespace lichuan
