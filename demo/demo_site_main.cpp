// lichuan-demo-site: serves the demo pages on 127.0.0.1 so that the program
// can be tried, and tested, without the real download site.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo/cp936_text.h"
#include "demo/demo_pages.h"
#include "demo/demo_templates.h"
#include "demo/realistic_site.h"
#include "encoding/cp936_utf8.h"
#include "web/download_link_resolver.h"

namespace {

// Printed to standard error on every argument error, with exit status 2.
constexpr const char* kUsage =
    "usage: lichuan-demo-site [--final-link ADDRESS] [--utf8] [--long-list-link BYTES] [--pad BYTES] "
    "[--delay MS] PORT\n"
    "       (PORT 0 picks a free port)\n"
    "       lichuan-demo-site [--template CHANGE] --write-chains DIR COUNT ORIGIN\n"
    "  --utf8              serve the pages in UTF-8 rather than GBK\n"
    "  --delay MS          answer every page MS milliseconds late\n"
    "  --break-hop N       leave hop N's end marker out of its page (1, 2 or 3)\n"
    "  --alter-hop N       change hop N's end marker a little, as a template change would:\n"
    "                      \"-v2\" before its last byte\n"
    "  --busy N            answer the first N requests for each page 503 Service Unavailable\n"
    "  --chains N          serve N chains: down_ID.html, soft/ID.html, dl/ID.html for IDs\n"
    "                      10894615 onwards, the first one's file at /files/lichuan-demo.txt\n"
    "  --template CHANGE   serve the same links in changed page templates: class (hop 2's\n"
    "                      class renamed), whitespace (hop 3), attribute (hop 1: one more\n"
    "                      before the href), image-host (hop 1), links (hop 2's class and\n"
    "                      its links changed), disagree (hop 2's class renamed two ways),\n"
    "                      earlier (hop 2's old start marker also earlier, before no link)\n"
    "  --realistic         serve pages as a real download site's: navigation, the day's ad,\n"
    "                      related lists, script decoys, ids in several ranges (see --chains);\n"
    "                      --template then takes: none, class, attribute-order, quotes,\n"
    "                      whitespace, wrapper, data-attribute, mirrors, utf8, script-variable,\n"
    "                      ad, comment, lengthened\n"
    "  --day N             with --realistic, the pages of day N (1 by default): the ad, the\n"
    "                      dates and the lists change from one day to the next\n"
    "  --catalogue FILE    write the address of every chain served, one a line, to FILE\n"
    "  --write-chains      write COUNT distinct chains as files under DIR for a web server at ORIGIN\n"
    "                      (DIR/down_N.html, DIR/soft/N.html, DIR/dl/N.html) and their first\n"
    "                      pages' addresses, one a line, to DIR/addresses.txt\n";

// Pages go out as fixed-length bodies from a content provider, uncompressed:
// given a plain body, cpp-httplib would brotli-compress every text response
// at its slowest setting, seconds per megabyte, on every request.
void Serve(httplib::Server& server, const char* path, std::string body, const char* type, int delayMs,
           int busy = 0) {
  // The handler captures the body and the request counter as shared pointers, so they last as long
  // as the handler and every request to this path shares them.
  auto shared = std::make_shared<const std::string>(std::move(body));
  // Each path has its own counter, so --busy N turns away the first N requests to each page
  // separately.
  auto requests = std::make_shared<std::atomic<int>>(0);
  server.Get(path,
             [shared, type, delayMs, busy, requests](const httplib::Request&, httplib::Response& response) {
               // The delay comes before the busy check, so 503 answers are late too.
               if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
               // The counter is atomic and post-incremented: with busy 2, requests 0 and 1 get 503
               // and the third gets the page, and concurrent requests each see a distinct count.
               if ((*requests)++ < busy) {
                 response.status = 503;
                 response.set_content("busy", "text/plain");
                 return;
               }
               // Each call hands out `length` bytes from `offset` of the shared body, whose size
               // is given up front.
               response.set_content_provider(shared->size(), type,
                                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                               return sink.write(shared->data() + offset, length);
                                             });
             });
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  // Truncates any existing file; binary mode writes the pages' CR LF as it stands.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // close flushes first, so the stream state also reports a failed final write.
  return static_cast<bool>(file);
}

// A catalogue of `count` distinct chains as static files, for measuring a
// client against a web server that outruns it.
int WriteChains(const std::filesystem::path& directory, size_t count, const std::string& origin,
                std::optional<lichuan::demo::TemplateChange> change) {
  using namespace lichuan::demo;
  // create_directories also makes `directory` itself; this overload has no error_code and throws
  // on failure.
  std::filesystem::create_directories(directory / "soft");
  std::filesystem::create_directories(directory / "dl");
  std::ofstream addresses(directory / "addresses.txt", std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < count; ++i) {
    // Chain 3, for instance, gets down_20000003.html, soft/20000003.html and dl/20000003.html,
    // with the final link ORIGIN/files/20000003.zip.
    const std::string id = std::to_string(20000000 + i);
    const std::string list = "/soft/" + id + ".html", script = "/dl/" + id + ".html";
    const std::string finalLink = origin + "/files/" + id + ".zip";
    lichuan::Text pages[] = {SoftwarePage(0, list), ListPage(0, script), ScriptPage(finalLink)};
    // A chain's three pages are changed together, given its index i.
    if (change) ChangeTemplate(*change, i, pages[0], pages[1], pages[2]);
    if (!WriteFile(directory / ("down_" + id + ".html"), pages[0]) ||
        !WriteFile(directory / ("soft/" + id + ".html"), pages[1]) ||
        !WriteFile(directory / ("dl/" + id + ".html"), pages[2]))
      return 1;
    addresses << origin << "/down_" << id << ".html\n";
  }
  addresses.close();
  // The state is checked after close, so a failed flush of addresses.txt also returns 1.
  return addresses ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<lichuan::demo::TemplateChange> change;
  // --template is taken here only as the very first option, because the --write-chains form is
  // found by position: argv[3] after a template, else argv[1].
  if (argc > 2 && std::strcmp(argv[1], "--template") == 0) {
    change = lichuan::demo::ParseTemplateChange(argv[2]);
    if (!change) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // It needs exactly DIR, COUNT and ORIGIN after --write-chains; any other command line falls
  // through to serving.
  if (const int at = change ? 3 : 1; argc == at + 4 && std::strcmp(argv[at], "--write-chains") == 0) {
    // atoll gives 0 for a non-number, which the check below turns into a usage error.
    const long long count = std::atoll(argv[at + 2]);
    if (count < 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const int status = WriteChains(argv[at + 1], static_cast<size_t>(count), argv[at + 3], change);
    if (status != 0) std::fprintf(stderr, "lichuan-demo-site: cannot write under %s\n", argv[at + 1]);
    return status;
  }
  std::optional<std::string> finalLinkUtf8;
  const char* portArgument = nullptr;
  size_t padding = 0;  // bytes of listing before each page's marker, for measurements
  int delayMs = 0;
  int brokenHop = 0;   // a hop whose page lacks its end marker
  int alteredHop = 0;  // a hop whose end marker changed a little, as after a template change
  int busy = 0;        // requests per page answered 503 before the page is served
  bool utf8 = false;
  size_t longListLink = 0;  // a software page whose link to the list page is this long, as a hostile page's
  long chains = 1;
  bool realistic = false;
  int day = 1;
  const char* templateName = nullptr;
  const char* catalogueFile = nullptr;
  // Parsing starts after a leading --template and its name, which were handled above.
  for (int i = change ? 3 : 1; i < argc; ++i) {
    // An option that takes a value needs one more argument; without it, it falls to the usage
    // error at the end.
    if (std::strcmp(argv[i], "--final-link") == 0 && i + 1 < argc) {
      finalLinkUtf8 = argv[++i];
    } else if (std::strcmp(argv[i], "--pad") == 0 && i + 1 < argc) {
      // Numeric values are not checked for trailing text, and a non-number reads as 0.
      padding = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--break-hop") == 0 && i + 1 < argc) {
      brokenHop = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--long-list-link") == 0 && i + 1 < argc) {
      longListLink = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--utf8") == 0) {
      utf8 = true;
    } else if (std::strcmp(argv[i], "--alter-hop") == 0 && i + 1 < argc) {
      alteredHop = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--template") == 0 && i + 1 < argc) {
      // A later --template is kept by name only, since how it is read depends on --realistic,
      // which may come after it.
      templateName = argv[++i];
    } else if (std::strcmp(argv[i], "--realistic") == 0) {
      realistic = true;
    } else if (std::strcmp(argv[i], "--day") == 0 && i + 1 < argc) {
      day = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--catalogue") == 0 && i + 1 < argc) {
      catalogueFile = argv[++i];
    } else if (std::strcmp(argv[i], "--chains") == 0 && i + 1 < argc) {
      chains = std::atol(argv[++i]);
      // Chains are limited to 1..10000, and atol's 0 for a non-number is refused with the rest.
      if (chains < 1 || chains > 10000) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc) {
      busy = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delayMs = std::atoi(argv[++i]);
    } else if (portArgument == nullptr && argv[i][0] != '-') {
      portArgument = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // This defaults to None, so *siteChange can be read even when no --template was given.
  std::optional<lichuan::demo::SiteChange> siteChange = lichuan::demo::SiteChange::None;
  if (templateName != nullptr) {
    // With --realistic the name is read as a site change; otherwise it is read as a template
    // change, replacing any given first.
    if (realistic)
      siteChange = lichuan::demo::ParseSiteChange(templateName);
    else
      change = lichuan::demo::ParseTemplateChange(templateName);
    // siteChange stays None unless --realistic is set, so only the parse actually made can fail
    // here.
    if (!siteChange || (!realistic && !change)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  char* end = nullptr;
  // The whole argument must be a number in 0..65535; "80x" or a missing port is a usage error.
  const long port = portArgument ? std::strtol(portArgument, &end, 10) : -1;
  if (portArgument == nullptr || *end != '\0' || port < 0 || port > 65535) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  httplib::Server server;
  // Headers and body go out in separate writes; without this Nagle's
  // algorithm holds the body back for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // A site that replaces another on the same port may start while the old
  // one still lets go of it: try for a few seconds.
  int boundPort = -1;
  // Up to 50 tries, 100 ms apart, which is about five seconds. With port 0, bind_to_any_port
  // returns the chosen port, and the loop ends on the first positive one.
  for (int attempt = 0; attempt < 50 && boundPort <= 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    boundPort =
        port == 0 ? server.bind_to_any_port("127.0.0.1")
                  : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
  }
  if (boundPort <= 0) {
    std::fprintf(stderr, "lichuan-demo-site: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  // The bound port is used, so addresses and final links are right when PORT was 0.
  const std::string origin = "http://127.0.0.1:" + std::to_string(boundPort);
  const char* pageType = utf8 ? "text/html; charset=utf-8" : "text/html; charset=gbk";
  // Turns a CP936 page into UTF-8 when utf8 is set, and rewrites the first "charset=gb2312" so the
  // page's meta agrees with the header. utf8 is captured by reference, so setting it later still
  // takes effect.
  const auto encode = [&utf8](lichuan::Text& page) {
    if (!utf8) return;
    page = lichuan::Utf8FromCp936(page);
    constexpr std::string_view kGbkMeta = "charset=gb2312", kUtf8Meta = "charset=utf-8";
    if (const size_t meta = page.find(kGbkMeta); meta != std::string::npos)
      page.replace(meta, kGbkMeta.size(), kUtf8Meta);
  };
  std::vector<std::string> catalogue;
  if (realistic) {
    using namespace lichuan::demo;
    // The utf8 site change switches every realistic page and its header to UTF-8 before any page
    // is encoded.
    if (*siteChange == SiteChange::Utf8) utf8 = true, pageType = "text/html; charset=utf-8";
    for (long chain = 0; chain < chains; ++chain) {
      // paths[0], [1] and [2] are hops 1, 2 and 3 of the chain with this id.
      const std::string id = ChainId(static_cast<size_t>(chain));
      const std::string paths[] = {SoftwarePath(id), ListPath(id), ScriptPath(id)};
      for (int hop = 1; hop <= 3; ++hop) {
        lichuan::Text page = RealisticPage(hop, id, day, *siteChange, origin);
        encode(page);
        Serve(server, paths[hop - 1].c_str(), page, pageType, delayMs, busy);
      }
      // Each realistic chain ends at a 22-byte application/zip body, served with no delay and no
      // busy answers.
      Serve(server, FilePath(id).c_str(), "PK\x05\x06" + std::string(18, '\0'), "application/zip", 0);
      // Only each chain's first page goes into the catalogue.
      catalogue.push_back(origin + paths[0]);
    }
  }
  if (!realistic) {
    // Without --final-link, the script page points at the demo file on this server.
    if (!finalLinkUtf8) finalLinkUtf8 = origin + lichuan::demo::kFilePath;

    using namespace lichuan::demo;
    // With --long-list-link N, the list link is "/" followed by N-1 letters, N bytes in all (5
    // gives "/aaaa"), and no page is served there.
    lichuan::Text pages[] = {
        longListLink > 0 ? SoftwarePage(padding, "/" + std::string(longListLink - 1, 'a'))
                         : SoftwarePage(padding),
        ListPage(padding), ScriptPage(lichuan::demo::Cp936FromUtf8(*finalLinkUtf8), padding)};
    // The end marker comes from the same kHopMarkers table the resolver's header provides, and
    // only its first occurrence is removed.
    if (brokenHop >= 1 && brokenHop <= 3) {
      lichuan::Text& page = pages[brokenHop - 1];
      const std::string_view end = lichuan::kHopMarkers[brokenHop - 1].end;
      page.erase(page.find(end), end.size());
    }
    if (alteredHop >= 1 && alteredHop <= 3) {
      lichuan::Text& page = pages[alteredHop - 1];
      const std::string_view end = lichuan::kHopMarkers[alteredHop - 1].end;
      // "-v2" goes in before the marker's last byte, so an end marker "ab>" would read "ab-v2>".
      page.insert(page.find(end) + end.size() - 1, "-v2");
    }
    // Template changes come after the hop changes and before encoding, so they work on CP936 text.
    if (change) ChangeTemplate(*change, 0, pages[0], pages[1], pages[2]);
    for (lichuan::Text& page : pages) encode(page);
    Serve(server, kSoftwarePagePath, pages[0], pageType, delayMs, busy);
    Serve(server, kListPagePath, pages[1], pageType, delayMs, busy);
    Serve(server, kScriptPagePath, pages[2], pageType, delayMs, busy);
    catalogue.push_back(origin + kSoftwarePagePath);
    // Further chains, for a catalogue of several addresses whose pages differ
    // in their links.
    for (long chain = 1; chain < chains; ++chain) {
      const std::string id = std::to_string(10894615 + chain);
      const std::string list = "/soft/" + id + ".html", script = "/dl/" + id + ".html";
      // These pages take only padding and template changes: no --break-hop, --alter-hop or
      // --long-list-link.
      lichuan::Text chainPages[] = {SoftwarePage(padding, list), ListPage(padding, script),
                                    ScriptPage(origin + "/files/lichuan-demo-" + id + ".txt", padding)};
      if (change)
        ChangeTemplate(*change, static_cast<size_t>(chain), chainPages[0], chainPages[1], chainPages[2]);
      for (lichuan::Text& page : chainPages) encode(page);
      Serve(server, ("/down_" + id + ".html").c_str(), chainPages[0], pageType, delayMs, busy);
      Serve(server, list.c_str(), chainPages[1], pageType, delayMs, busy);
      Serve(server, script.c_str(), chainPages[2], pageType, delayMs, busy);
      Serve(server, ("/files/lichuan-demo-" + id + ".txt").c_str(), DemoFile(), "text/plain; charset=utf-8",
            0);
      catalogue.push_back(origin + "/down_" + id + ".html");
    }
    // The first chain's file is served at the fixed path.
    Serve(server, kFilePath, DemoFile(), "text/plain; charset=utf-8", 0);
  }

  // The catalogue is written once every route is set and before listening; it holds each chain's
  // first page.
  if (catalogueFile != nullptr) {
    std::ofstream file(catalogueFile, std::ios::binary | std::ios::trunc);
    for (const std::string& address : catalogue) file << address << '\n';
    file.close();
    if (!file) {
      std::fprintf(stderr, "lichuan-demo-site: cannot write %s\n", catalogueFile);
      return 1;
    }
  }
  // The catalogue has at least one entry, since chains is at least 1, so this line names the first
  // chain's address.
  std::printf("demo site listening on %s\n", catalogue.front().c_str());
  std::fflush(stdout);
  // Blocks while serving, and returns 1 if listening fails.
  return server.listen_after_bind() ? 0 : 1;
}
