// lichuan-resolve: resolves a software page's address into its final download
// address and prints it, for scripts and for checking a site by hand.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/ansi_code_page.h"
#include "tools/utf8_console.h"
#include "version.h"
#include "web/download_link_resolver.h"
#include "web/fetch_session.h"

namespace {

using namespace lichuan;

constexpr const char* kUsage = "usage: lichuan-resolve [--trace] [--timeout SECONDS] ADDRESS\n";
constexpr const char* kHelp =
    "Fetches the software page at ADDRESS, follows it through the download site's\n"
    "two intermediate pages and prints the final download address.\n"
    "\n"
    "  --trace            print every hop on stderr\n"
    "  --timeout SECONDS  bound each request as a whole (default 60)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 resolved, 1 nothing resolved (the reason on stderr), 2 usage error.\n";

const char* Describe(HopResult result) {
  switch (result) {
    case HopResult::LinkFound: return "link";
    case HopResult::StartMarkerMissing: return "start marker missing";
    case HopResult::EndMarkerMissing: return "end marker missing";
    case HopResult::EmptyLink: return "empty link";
  }
  return "?";
}

// One line about a hop, UTF-8.
std::string HopLine(const HopReport& report) {
  std::string line = "hop " + std::to_string(report.hop) + ": " + Utf8FromAnsi(report.address);
  if (!report.fetchFailure.empty()) return line + ": fetch failed: " + report.fetchFailure;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // "literal" + std::string temporaries.
  line.append(" (").append(std::to_string(report.pageLength)).append(" bytes): ");
  line += Describe(report.result);
  if (report.result == HopResult::LinkFound) line.append(" ").append(Utf8FromAnsi(report.link));
  return line;
}

int UsageError(const char* problem) {
  std::fprintf(stderr, "lichuan-resolve: %s\n%s", problem, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  const std::vector<std::string> args = Utf8Arguments(argc, argv);
  const int count = static_cast<int>(args.size());
  bool trace = false;
  FetchOptions options;
  const char* address = nullptr;
  for (int i = 1; i < count; ++i) {
    const char* arg = args[i].c_str();
    if (std::strcmp(arg, "--help") == 0) {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("lichuan-resolve %s\n", LICHUAN_VERSION);
      return 0;
    } else if (std::strcmp(arg, "--trace") == 0) {
      trace = true;
    } else if (std::strcmp(arg, "--timeout") == 0) {
      if (++i == count) return UsageError("--timeout needs a number of seconds");
      char* end = nullptr;
      const double seconds = std::strtod(args[i].c_str(), &end);
      if (*end != '\0' || !(seconds > 0) || seconds > 86400)
        return UsageError("--timeout needs a positive number of seconds");
      options.timeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return UsageError((std::string("unknown option ") + arg).c_str());
    } else if (address == nullptr) {
      address = arg;
    } else {
      return UsageError("only one ADDRESS may be given");
    }
  }
  if (address == nullptr) return UsageError("an ADDRESS is needed");

  const FetchSession session;
  HopReport last;
  const auto observe = [&](const HopReport& report) {
    if (trace) std::fprintf(stderr, "%s\n", HopLine(report).c_str());
    last = report;
  };
  const auto fetch = [&](const Text& page) { return FetchPageWithOutcome(page, options); };
  const Text link = ResolveDownloadLink(AnsiFromUtf8(address), fetch, observe);

  if (CompareText(link, "") == 0) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s\n", HopLine(last).c_str());
    return 1;
  }
  std::printf("%s\n", Utf8FromAnsi(link).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
