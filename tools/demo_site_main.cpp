// lichuan-demo-site: serves the demo pages on 127.0.0.1 so that the program
// can be tried, and tested, without the real download site.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "text/ansi_code_page.h"
#include "tools/demo_pages.h"

namespace {

constexpr const char* kUsage = "usage: lichuan-demo-site [--final-link ADDRESS] PORT   (PORT 0 picks a free port)\n";

void ServeGbk(httplib::Server& server, const char* path, const lichuan::Text& page) {
  server.Get(path, [page](const httplib::Request&, httplib::Response& response) {
    response.set_content(page, "text/html; charset=gbk");
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> finalLinkUtf8;
  const char* portArgument = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--final-link") == 0 && i + 1 < argc) {
      finalLinkUtf8 = argv[++i];
    } else if (portArgument == nullptr && argv[i][0] != '-') {
      portArgument = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  char* end = nullptr;
  const long port = portArgument ? std::strtol(portArgument, &end, 10) : -1;
  if (portArgument == nullptr || *end != '\0' || port < 0 || port > 65535) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  httplib::Server server;
  const int boundPort = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                  : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (boundPort <= 0) {
    std::fprintf(stderr, "lichuan-demo-site: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(boundPort);
  if (!finalLinkUtf8) finalLinkUtf8 = origin + lichuan::demo::kFilePath;

  using namespace lichuan::demo;
  ServeGbk(server, kSoftwarePagePath, SoftwarePage());
  ServeGbk(server, kListPagePath, ListPage());
  ServeGbk(server, kScriptPagePath, ScriptPage(lichuan::AnsiFromUtf8(*finalLinkUtf8)));
  server.Get(kFilePath, [](const httplib::Request&, httplib::Response& response) {
    response.set_content(DemoFile(), "text/plain; charset=utf-8");
  });

  std::printf("demo site listening on %s%s\n", origin.c_str(), kSoftwarePagePath);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
