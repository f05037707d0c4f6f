// lichuan-demo-site: serves the demo pages on 127.0.0.1 so that the program
// can be tried, and tested, without the real download site.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "text/ansi_code_page.h"
#include "tools/demo_pages.h"

namespace {

constexpr const char* kUsage =
    "usage: lichuan-demo-site [--final-link ADDRESS] [--pad BYTES] PORT   (PORT 0 picks a free port)\n";

// Pages go out as fixed-length bodies from a content provider, uncompressed:
// given a plain body, cpp-httplib would brotli-compress every text response
// at its slowest setting, seconds per megabyte, on every request.
void Serve(httplib::Server& server, const char* path, std::string body, const char* type) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  server.Get(path, [shared, type](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(shared->size(), type,
                                  [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                    return sink.write(shared->data() + offset, length);
                                  });
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> finalLinkUtf8;
  const char* portArgument = nullptr;
  size_t padding = 0;  // bytes of listing before each page's marker, for measurements
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--final-link") == 0 && i + 1 < argc) {
      finalLinkUtf8 = argv[++i];
    } else if (std::strcmp(argv[i], "--pad") == 0 && i + 1 < argc) {
      padding = std::strtoull(argv[++i], nullptr, 10);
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
  // Headers and body go out in separate writes; without this Nagle's
  // algorithm holds the body back for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  const int boundPort =
      port == 0 ? server.bind_to_any_port("127.0.0.1")
                : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (boundPort <= 0) {
    std::fprintf(stderr, "lichuan-demo-site: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(boundPort);
  if (!finalLinkUtf8) finalLinkUtf8 = origin + lichuan::demo::kFilePath;

  using namespace lichuan::demo;
  constexpr const char* kGbkHtml = "text/html; charset=gbk";
  Serve(server, kSoftwarePagePath, SoftwarePage(padding), kGbkHtml);
  Serve(server, kListPagePath, ListPage(padding), kGbkHtml);
  Serve(server, kScriptPagePath, ScriptPage(lichuan::AnsiFromUtf8(*finalLinkUtf8), padding), kGbkHtml);
  Serve(server, kFilePath, DemoFile(), "text/plain; charset=utf-8");

  std::printf("demo site listening on %s%s\n", origin.c_str(), kSoftwarePagePath);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
