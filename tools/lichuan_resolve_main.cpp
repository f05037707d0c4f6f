// lichuan-resolve: resolves software pages' addresses into their final
// download addresses: one address for scripts and for checking a page by
// hand, or a whole catalogue to check that a site still resolves.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/decoding/ansi_code_page.h"
#include "tools/catalogue_escape.h"
#include "tools/catalogue_input.h"
#include "tools/catalogue_platform.h"
#include "tools/catalogue_progress.h"
#include "tools/catalogue_resolve.h"
#include "tools/catalogue_run.h"
#include "tools/catalogue_summary.h"
#include "tools/utf8_console.h"
#include "version.h"
#include "web/fetch_session.h"

namespace {

using namespace lichuan;

// Printed after every usage error and ahead of kHelp for --help, so both forms stay in step with
// what ParseArguments accepts.
constexpr const char* kUsage =
    "usage: lichuan-resolve [--trace] [--timeout SECONDS] ADDRESS\n"
    "       lichuan-resolve [OPTIONS] ADDRESS... | -a FILE\n";
constexpr const char* kHelp =
    "Fetches the software page at ADDRESS, follows it through the download site's\n"
    "two intermediate pages and prints the final download address.\n"
    "With several addresses, or -a, prints one record per address in input order:\n"
    "ADDRESS<TAB>DOWNLOAD-ADDRESS, or ADDRESS<TAB><TAB>hop N: REASON.\n"
    "\n"
    "  --trace            print every hop on stderr\n"
    "  --timeout SECONDS  bound each request as a whole (default 60)\n"
    "  -a FILE            read addresses from FILE, one a line (- for standard input);\n"
    "                     blank lines and lines starting with # are skipped\n"
    "  --json             one JSON object per address instead of tab-separated records\n"
    "  -j N               resolve up to N addresses at once (default 4)\n"
    "  --per-host N       open at most N connections to one host (default 4)\n"
    "  --write-pages DIR  keep every fetched page in DIR, with DIR/index.tsv\n"
    "  --quiet            no progress line and no summary\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 every address resolved, 1 any did not (the reason on stderr,\n"
    "or in its record), 2 usage error.\n";

// Filled by ParseArguments; after it returns without a status, exactly one of `addresses` and
// `addressFile` is in use, and `jobs` and `perHost` lie between 1 and 1024.
struct Options {
  bool trace = false;
  bool json = false;
  bool quiet = false;
  FetchOptions fetch;
  int jobs = 4;
  int perHost = 4;
  std::optional<std::string> addressFile;
  std::optional<std::string> pagesDirectory;
  std::vector<std::string> addresses;
};

// The problem may echo an argument, so control characters are escaped before it reaches the
// terminal; the 2 returned is passed on as the exit status.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "lichuan-resolve: %s\n%s", EscapeControls(problem).c_str(), kUsage);
  return 2;
}

// A time-out in seconds: a plain decimal number above zero, honoured as at
// least a millisecond (libcurl reads 0 ms as "no time-out").
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  // strtod alone would accept leading spaces, a sign, "inf" or "nan", so the text must start with
  // a digit or a point: "-5", " 5" and "+5" are refused here.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return {};
  // Also shuts out the hexadecimal forms strtod reads, such as "0x10", while keeping exponents
  // such as "1e3".
  if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) return {};
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end check refuses "1.2.3" and "1e", where strtod stops early; isfinite refuses "1e999",
  // and the last test refuses "0" and "0.0".
  if (*end != '\0' || !std::isfinite(seconds) || !(seconds > 0)) return {};
  // Beyond a year the bound makes no difference; capped so the count fits.
  const double milliseconds = std::min(std::ceil(seconds * 1000), 365.0 * 24 * 3600 * 1000);
  // "1.5" gives 1500 ms and "0.0004" gives ceil(0.4) = 1 ms, so a tiny positive time-out never
  // becomes 0.
  return std::chrono::milliseconds(std::max(1LL, static_cast<long long>(milliseconds)));
}

// Four digits at most keeps atoi from overflowing. "0" and "2000" fail the range check, "+4" fails
// the digit check, and "0012" is read as 12.
std::optional<int> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int count = std::atoi(text.c_str());
  if (count < 1 || count > 1024) return {};
  return count;
}

// Fills `options`; returns an exit status when the program should end now.
std::optional<int> ParseArguments(const std::vector<std::string>& args, Options& options) {
  const size_t count = args.size();
  // Index 0 is the program name.
  for (size_t i = 1; i < count; ++i) {
    const std::string& arg = args[i];
    // Advances `i` so that an option's value is consumed and not read again as an address; null
    // when the option is the last argument.
    const auto value = [&]() -> const std::string* { return ++i < count ? &args[i] : nullptr; };
    if (arg == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    } else if (arg == "--version") {
      std::printf("lichuan-resolve %s\n", LICHUAN_VERSION);
      return 0;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--timeout") {
      const std::string* seconds = value();
      if (seconds == nullptr) return UsageError("--timeout needs a number of seconds");
      const auto timeout = ParseTimeout(*seconds);
      if (!timeout) return UsageError("--timeout needs a positive number of seconds");
      options.fetch.timeout = *timeout;
    } else if (arg == "-j" || arg == "--per-host") {
      const std::string* number = value();
      const std::optional<int> parsed = number ? ParseCount(*number) : std::nullopt;
      if (!parsed) return UsageError(arg + " needs a whole number from 1 to 1024");
      (arg == "-j" ? options.jobs : options.perHost) = *parsed;
    } else if (arg == "-a") {
      const std::string* file = value();
      if (file == nullptr) return UsageError("-a needs a FILE (- for standard input)");
      // Unlike --write-pages, where a repeat replaces the directory, a second -a is refused.
      if (options.addressFile) return UsageError("-a may be given once");
      options.addressFile = *file;
    } else if (arg == "--write-pages") {
      const std::string* directory = value();
      if (directory == nullptr) return UsageError("--write-pages needs a DIR");
      options.pagesDirectory = *directory;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      options.addresses.push_back(arg);
    }
  }
  // Checked after the loop, so options and addresses may come in any order.
  if (options.addressFile && !options.addresses.empty())
    return UsageError("give ADDRESS arguments or -a FILE, not both");
  if (!options.addressFile && options.addresses.empty()) return UsageError("an ADDRESS is needed");
  return std::nullopt;
}

int ResolveSingleAddress(const Options& options, PageArchive* archive) {
  const std::string& typed = options.addresses.front();
  // An address with no exact form is reported with kUnholdableAddress and exit status 1 before
  // anything is fetched.
  std::optional<Text> exact = ExactAnsiFromUtf8(typed);
  if (!exact) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n", kUnholdableAddress,
                 EscapeControls(typed, 1024).c_str());
    return 1;
  }
  const FetchOptions fetchOptions = options.fetch;
  // Captures the local copy by reference; the copy lives until this function returns, which
  // outlasts the call to ResolveCatalogueAddress.
  const PageFetcher fetch = [&fetchOptions](const Text& address) {
    return FetchPageWithOutcome(address, fetchOptions);
  };
  // Hops go to stderr, so stdout carries nothing but the download address.
  const auto traceHop = [&options](const HopRecord& hop) {
    if (options.trace) std::fprintf(stderr, "%s\n", EscapeControls(HopLine(hop)).c_str());
  };
  const AddressRecord record =
      ResolveCatalogueAddress(1, {typed, std::move(*exact), ""}, fetch, archive, traceHop);
  // Failures are indexed too, so the archive describes every fetch, not only the ones that
  // succeeded.
  if (archive != nullptr) archive->Index(record);
  if (!record.Resolved()) {
    // The last hop is the one that stopped the resolution; the reason is added only when a link
    // was refused.
    std::string line = HopLine(record.hops.back());
    if (!record.refusedLink.empty()) line += ": " + record.reason;
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s\n", EscapeControls(line).c_str());
    return 1;
  }
  std::printf("%s\n", record.download.c_str());
  // A failed flush, such as a closed pipe, turns into status 1, so a script cannot take missing
  // output for success.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int ResolveCatalogue(const Options& options, PageArchive* archive) {
  std::FILE* input = nullptr;
  std::unique_ptr<AddressSource> source;
  // The progress line is drawn only on a terminal, so redirected stderr receives no line rewrites.
  const bool showProgress = !options.quiet && StandardErrorIsTerminal();
  if (options.addressFile) {
    const std::string& path = *options.addressFile;
    // Standard input is never closed later on; a named file is closed once RunCatalogue has
    // returned.
    input = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (input == nullptr) return UsageError("cannot read " + path + ": " + std::strerror(errno));
    // The count is a second reading of the file, worth it only for the progress line.
    const std::optional<size_t> total = showProgress && path != "-" ? CountAddressLines(path) : std::nullopt;
    source = std::make_unique<LineAddresses>(input, total);
  } else {
    source = std::make_unique<ArgumentAddresses>(options.addresses);
  }

  CatalogueSettings settings;
  settings.jobs = options.jobs;
  settings.perHost = options.perHost;
  settings.fetch = options.fetch;
  settings.archive = archive;
  settings.onCallingThread = !ParallelFetchesSupported();

  CatalogueSummary summary;
  ProgressLine progress(stderr);
  // When stdout is the same terminal, the progress line is cleared before each record so the
  // record does not land on it.
  const bool outputSharesTerminal = showProgress && StandardOutputIsTerminal();
  bool writeFailed = false;
  CatalogueHandlers handlers;
  // RunCatalogue calls this once per finished record. Trace hops are printed after the record is
  // complete, so all of one address's hops appear together. `writeFailed` is or-ed, so one failed
  // write is kept until the end. summary.Add comes last, so the next tick counts this record.
  handlers.write = [&](const AddressRecord& record) {
    if (outputSharesTerminal || options.trace) progress.Clear();
    if (options.trace)
      for (const HopRecord& hop : record.hops)
        std::fprintf(stderr, "%s\n", EscapeControls(HopLine(hop)).c_str());
    const std::string line = options.json ? JsonRecord(record) : TabSeparatedRecord(record);
    writeFailed |=
        std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF;
    if (archive != nullptr) archive->Index(record);
    summary.Add(record);
  };
  // The done count is resolved plus failed; `total` is empty when the number of addresses is not
  // known, as with standard input.
  handlers.tick = [&](std::optional<size_t> total) {
    if (showProgress) progress.Update(summary.resolved() + summary.failed(), summary.failed(), total);
  };
  RunCatalogue(*source, settings, handlers);
  if (input != nullptr && input != stdin) std::fclose(input);

  // Cleared before the summary so the two do not share a line.
  progress.Clear();
  if (!options.quiet) std::fprintf(stderr, "lichuan-resolve: %s", summary.Report().c_str());
  // A failed write is reported ahead of failed addresses: a record that may be missing outweighs
  // the count.
  if (std::fflush(stdout) != 0 || writeFailed) {
    std::fprintf(stderr, "lichuan-resolve: cannot write the records\n");
    return 1;
  }
  return summary.failed() > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set first, so that the arguments, which are read as UTF-8 next, and all later output use the
  // same encoding.
  UseUtf8Console();
  Options options;
  if (const std::optional<int> status = ParseArguments(Utf8Arguments(argc, argv), options)) return *status;

  std::unique_ptr<PageArchive> archive;
  if (options.pagesDirectory) {
    archive = std::make_unique<PageArchive>(*options.pagesDirectory);
    // A directory that cannot be prepared ends the run with status 2 before anything is fetched.
    if (!archive->Ready()) return UsageError(archive->Problem());
  }
  // A local that lasts until main returns, so it spans every fetch in either path.
  const FetchSession session;
  // One address alone keeps the plain output scripts rely on: the download
  // address on stdout, or the reason on stderr.
  if (!options.addressFile && options.addresses.size() == 1 && !options.json)
    return ResolveSingleAddress(options, archive.get());
  // Every other case, including one address with --json, prints records through the catalogue
  // path.
  return ResolveCatalogue(options, archive.get());
}
