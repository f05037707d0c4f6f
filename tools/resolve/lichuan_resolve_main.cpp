// lichuan-resolve: resolves software pages' addresses into their final
// download addresses: one address for scripts and for checking a page by
// hand, or a whole catalogue to check that a site still resolves.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/resolve/catalogue/file_check.h"
#include "tools/resolve/catalogue/input.h"
#include "tools/resolve/catalogue/journal.h"
#include "tools/resolve/catalogue/output.h"
#include "tools/resolve/catalogue/progress.h"
#include "tools/resolve/catalogue/reports.h"
#include "tools/resolve/catalogue/resolve.h"
#include "tools/resolve/catalogue/run.h"
#include "tools/resolve/catalogue/stop.h"
#include "tools/resolve/catalogue/summary.h"
#include "tools/resolve/console/control_escape.h"
#include "tools/resolve/console/terminal.h"
#include "tools/resolve/console/utf8_console.h"
#include "tools/resolve/marker_file.h"
#include "tools/resolve/marker_suggestion.h"
#include "version.h"
#include "web/fetch_session.h"

namespace {

using namespace lichuan;

// Printed after every usage error, and first in the --help output.
constexpr const char* kUsage =
    "usage: lichuan-resolve [--trace] [--timeout SECONDS] [--retries N] ADDRESS\n"
    "       lichuan-resolve [OPTIONS] ADDRESS... | -a FILE\n"
    "       lichuan-resolve [--markers FILE] --print-markers | --suggest-markers GOOD_DIR NEW_DIR\n";
// Printed by --help after kUsage. The defaults it names for -j, --per-host, --max-age and
// --retries are the ones Options and Retries set below.
constexpr const char* kHelp =
    "Fetches the software page at ADDRESS, follows it through the download site's\n"
    "two intermediate pages and prints the final download address.\n"
    "With several addresses, or -a, checks a catalogue: prints one record per\n"
    "address in input order, ADDRESS<TAB>DOWNLOAD-ADDRESS, or\n"
    "ADDRESS<TAB><TAB>hop N: REASON, and a summary on stderr.\n"
    "\n"
    "  --trace            print every hop on stderr: its address, the address after\n"
    "                     redirects, HTTP status, charset, length and what was found\n"
    "  --timeout SECONDS  bound each request as a whole (default 60)\n"
    "  --retries N        try a hop again up to N times (0 to 100) when its fetch\n"
    "                     failed (refused, reset, timed out) or its page was an HTTP\n"
    "                     429 or 5xx answer without its markers, after 1 s, 2 s, 4 s...\n"
    "                     (at most 30 s, less a random part), or after Retry-After\n"
    "                     (at most 60 s); default 2 for a catalogue, 0 for one address\n"
    "  --rate R           send at most R requests a second to one host (default: no cap;\n"
    "                     below one a day, 0.0000116, counts as one a day)\n"
    "  -a FILE            read addresses from FILE, one a line (- for standard input),\n"
    "                     each as soon as its line arrives; blank lines, lines starting\n"
    "                     with # and a UTF-8 byte-order mark are skipped\n"
    "  --json             one JSON object per address instead of tab-separated records:\n"
    "                     address, download, hop, reason, seconds, attempts and hops,\n"
    "                     each with address, final, status, length, charset, attempts\n"
    "  -j N               resolve up to N addresses at once (default 4); an address\n"
    "                     whose host has --per-host in flight waits, others go ahead\n"
    "  --per-host N       resolve at most N addresses of one host at once, on at most\n"
    "                     N connections to it (default 4)\n"
    "  --write-pages DIR  keep every fetched page in DIR (created if missing, refused if\n"
    "                     not empty, another user's or writable by others) as\n"
    "                     NNNNNN-hopH.html, each file made new, with\n"
    "                     DIR/index.tsv written as pages are saved, header first (file,\n"
    "                     number, address, hop, hop address, status, hop outcome)\n"
    "  --check-file       ask the server of each download address about its file (a\n"
    "                     HEAD, or a GET of its first byte, never the file): the\n"
    "                     address fails with \"file: REASON\" on a transfer failure, a\n"
    "                     status not 2xx, a text/html page or an empty file; records\n"
    "                     get six fields, ADDRESS<TAB>DOWNLOAD-ADDRESS<TAB>REASON<TAB>\n"
    "                     SIZE<TAB>TYPE<TAB>NAME (REASON empty when resolved, the\n"
    "                     download address kept when the file failed, SIZE, TYPE or\n"
    "                     NAME empty when unknown); JSON records get \"file\": status,\n"
    "                     size, type, name and address (after redirects); on\n"
    "                     Windows a HEAD alone, the address as asked, no ftp://\n"
    "  --journal FILE     append every record, when it is done, to FILE as one JSON\n"
    "                     line with \"finished\" (UTC); an address whose latest line\n"
    "                     there resolved (and passed --check-file when asked) less\n"
    "                     than --max-age ago is not fetched: its record is printed\n"
    "                     from FILE (in JSON with \"from_journal\":true); failures\n"
    "                     are checked again; a second run on FILE at once is refused\n"
    "  --max-age AGE      how old a journal line may be: seconds, or 30m, 24h, 7d\n"
    "                     (default 24h; 0 checks everything again)\n"
    "  --junit FILE       write a JUnit XML report to FILE: testsuite lichuan-resolve,\n"
    "                     a testcase per address (name the address, classname its\n"
    "                     host), with failure (message the reason, type its kind) or\n"
    "                     skipped (not done: the run was stopped)\n"
    "  --markdown FILE    write a job summary in GitHub-flavoured Markdown to FILE:\n"
    "                     resolved, failed, from the journal, not done, and the\n"
    "                     failures by kind with up to five example addresses each\n"
    "  --quiet            no progress line (drawn on stderr when it is a terminal)\n"
    "                     and no summary\n"
    "  --markers FILE     cut links between the markers in FILE instead of the built-in\n"
    "                     ones: HOP<TAB>START<TAB>END a line for hops 1 to 3, # comments,\n"
    "                     UTF-8 with \\t \\r \\n \\\\ escapes, {IMAGE_HOST} for the image\n"
    "                     host; checked whole before anything is fetched\n"
    "  --print-markers    print the marker table in use in that format\n"
    "  --suggest-markers GOOD_DIR NEW_DIR\n"
    "                     propose a marker table from two --write-pages archives of the\n"
    "                     same addresses, before and after the site's templates changed:\n"
    "                     the table on stdout, for each hop what it cuts on stderr;\n"
    "                     nothing is fetched. Exit 0 when the proposal cuts every\n"
    "                     example, 1 when it does not\n"
    "  --help, --version\n"
    "\n"
    "A marker missing from a page names, after \"nearest:\", the longest start of the\n"
    "marker the page holds, its byte offset and the bytes that follow it there; on an\n"
    "HTTP error page it says \"on an HTTP N page\" instead, and the summary counts\n"
    "it apart from the same marker missing on a page served as found.\n"
    "Threads and connections follow -j, not the number of hosts: at most --per-host\n"
    "connections to a host, 16 idle ones kept beyond those in use, fewer under a low\n"
    "ulimit -n; a connection that finds no file descriptor says so.\n"
    "SIGINT or SIGTERM stops a catalogue: no new address starts, those in flight are\n"
    "dropped, the records finished in input order are written whole, and the\n"
    "summary says how many were not done. A record or page that cannot be written\n"
    "(closed pipe, full disk) stops the run at once with a message naming it;\n"
    "a file keeps whole records only.\n"
    "\n"
    "The reports are written at the end of the run, a stopped one too.\n"
    "\n"
    "Exit status, whatever the options: 0 every address resolved (and, with\n"
    "--check-file, its file is there), 1 any did not (the reason on stderr, or in\n"
    "its record) or a record, page, journal or report could not be written, 2\n"
    "usage error (a DIR that is not empty, a journal another run holds among\n"
    "them), 130 stopped by SIGINT, 143 stopped by SIGTERM.\n";

// Filled by ParseArguments; main then replaces markers once any --markers file has been read.
struct Options {
  bool trace = false;
  bool json = false;
  bool quiet = false;
  bool checkFile = false;
  FetchOptions fetch;
  int jobs = 4;
  int perHost = 4;
  // Empty when not given, so each mode supplies its own default through Retries.
  std::optional<int> retries;
  // Zero means no cap; ParseArguments only stores positive values.
  double rate = 0;
  std::optional<std::string> addressFile;
  std::optional<std::string> pagesDirectory;
  std::optional<std::string> journal;
  std::optional<std::string> junit;
  std::optional<std::string> markdown;
  // Replaced by whatever ParseMaxAge returns for --max-age.
  long long maxAge = 24 * 3600;  // seconds
  std::vector<std::string> addresses;
  std::optional<std::string> markersFile;
  bool printMarkers = false;
  std::vector<std::string> suggestFrom;  // --suggest-markers GOOD_DIR NEW_DIR
  HopMarkerTable markers = kHopMarkers;  // --markers FILE's, once read
};

int UsageError(const std::string& problem) {
  // The problem is escaped because it may quote an argument. The return of 2 lets callers return
  // the result directly as the exit status.
  std::fprintf(stderr, "lichuan-resolve: %s\n%s", EscapeControls(problem).c_str(), kUsage);
  return 2;
}

// A plain decimal number above zero.
std::optional<double> ParsePositive(const std::string& text) {
  // The first character must be a digit or a dot, so "+5", "-1", "inf" and "nan" are refused
  // before strtod sees them.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return {};
  // Only digits, dots, exponent letters and signs may follow. This refuses "0x10" at the x but
  // still lets "1e3" through as 1000.
  if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) return {};
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, and the value must be finite and above zero. "1e999"
  // overflows to infinity, "0.0" is not positive, and "1.2.3" stops at the second dot and fails
  // the end check.
  if (*end != '\0' || !std::isfinite(number) || !(number > 0)) return {};
  return number;
}

// A time-out in seconds, honoured as at least a millisecond (libcurl reads
// 0 ms as "no time-out").
std::optional<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  const std::optional<double> parsed = ParsePositive(text);
  if (!parsed) return {};
  const double seconds = *parsed;
  // Beyond a year the bound makes no difference; capped so the count fits.
  const double milliseconds = std::min(std::ceil(seconds * 1000), 365.0 * 24 * 3600 * 1000);
  return std::chrono::milliseconds(std::max(1LL, static_cast<long long>(milliseconds)));
}

std::optional<int> ParseCount(const std::string& text, int least, int most) {
  // At most four digits and no sign, so atoi cannot overflow. "1024" passes, but "01024" is
  // refused for its length even though its value is in range.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int count = std::atoi(text.c_str());
  // Both ends of the range are allowed.
  if (count < least || count > most) return {};
  return count;
}

// Fills `options`; returns an exit status when the program should end now.
std::optional<int> ParseArguments(const std::vector<std::string>& args, Options& options) {
  const size_t count = args.size();
  // Arguments are read left to right, and a repeated option overwrites the earlier value, except
  // -a, which may be given only once.
  for (size_t i = 1; i < count; ++i) {
    const std::string& arg = args[i];
    // value() moves i past the option's argument, so that argument is never read again as an
    // option. At the end of the list it returns null with i at count, which also ends the loop.
    const auto value = [&]() -> const std::string* { return ++i < count ? &args[i] : nullptr; };
    if (arg == "--help") {
      // --help and --version end at once with status 0; arguments after them are not checked.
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
    } else if (arg == "--check-file") {
      options.checkFile = true;
    } else if (arg == "--timeout") {
      const std::string* seconds = value();
      if (seconds == nullptr) return UsageError("--timeout needs a number of seconds");
      const auto timeout = ParseTimeout(*seconds);
      if (!timeout) return UsageError("--timeout needs a positive number of seconds");
      options.fetch.timeout = *timeout;
    } else if (arg == "-j" || arg == "--per-host") {
      const std::string* number = value();
      // -j and --per-host share the 1-to-1024 range; the conditional below picks which field gets
      // the value.
      const std::optional<int> parsed = number ? ParseCount(*number, 1, 1024) : std::nullopt;
      if (!parsed) return UsageError(arg + " needs a whole number from 1 to 1024");
      (arg == "-j" ? options.jobs : options.perHost) = *parsed;
    } else if (arg == "--retries") {
      const std::string* number = value();
      const std::optional<int> parsed = number ? ParseCount(*number, 0, 100) : std::nullopt;
      if (!parsed) return UsageError("--retries needs a whole number from 0 to 100");
      options.retries = *parsed;
    } else if (arg == "--rate") {
      const std::string* number = value();
      const std::optional<double> parsed = number ? ParsePositive(*number) : std::nullopt;
      if (!parsed) return UsageError("--rate needs a positive number of requests a second");
      options.rate = *parsed;
    } else if (arg == "-a") {
      const std::string* file = value();
      if (file == nullptr) return UsageError("-a needs a FILE (- for standard input)");
      if (options.addressFile) return UsageError("-a may be given once");
      options.addressFile = *file;
    } else if (arg == "--write-pages") {
      const std::string* directory = value();
      if (directory == nullptr) return UsageError("--write-pages needs a DIR");
      options.pagesDirectory = *directory;
    } else if (arg == "--journal") {
      const std::string* file = value();
      if (file == nullptr) return UsageError("--journal needs a FILE");
      options.journal = *file;
    } else if (arg == "--junit" || arg == "--markdown") {
      const std::string* file = value();
      if (file == nullptr) return UsageError(arg + " needs a FILE");
      (arg == "--junit" ? options.junit : options.markdown) = *file;
    } else if (arg == "--max-age") {
      const std::string* age = value();
      const std::optional<long long> parsed = age ? ParseMaxAge(*age) : std::nullopt;
      if (!parsed)
        return UsageError("--max-age needs a number of seconds, or of minutes, hours or days (30m, 24h, 7d)");
      options.maxAge = *parsed;
    } else if (arg == "--markers") {
      const std::string* file = value();
      if (file == nullptr) return UsageError("--markers needs a FILE");
      options.markersFile = *file;
    } else if (arg == "--print-markers") {
      options.printMarkers = true;
    } else if (arg == "--suggest-markers") {
      const std::string* good = value();
      // NEW_DIR is taken only when GOOD_DIR was, so a missing first value does not move i twice.
      const std::string* changed = good ? value() : nullptr;
      if (changed == nullptr) return UsageError("--suggest-markers needs GOOD_DIR and NEW_DIR");
      options.suggestFrom = {*good, *changed};
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      options.addresses.push_back(arg);
    }
  }
  // The marker modes fetch nothing, so they refuse addresses and skip the address checks below;
  // --markers may go with either mode.
  if (options.printMarkers || !options.suggestFrom.empty()) {
    if (options.printMarkers && !options.suggestFrom.empty())
      return UsageError("give --print-markers or --suggest-markers, not both");
    if (options.addressFile || !options.addresses.empty())
      return UsageError("--print-markers and --suggest-markers take no ADDRESS");
    return std::nullopt;
  }
  // A catalogue needs exactly one source of addresses, arguments or -a.
  if (options.addressFile && !options.addresses.empty())
    return UsageError("give ADDRESS arguments or -a FILE, not both");
  if (!options.addressFile && options.addresses.empty()) return UsageError("an ADDRESS is needed");
  // Refused as a usage error, status 2, when this build cannot check files.
  if (options.checkFile && !FileCheckAvailable())
    return UsageError("--check-file is not available in this build of the program");
  return std::nullopt;
}

int PrintMarkers(const HopMarkerTable& markers) {
  std::fputs(FormatMarkerTable(markers).c_str(), stdout);
  // A failed flush, such as a closed pipe, gives status 1 with errno's reason.
  if (std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

int SuggestMarkersFrom(const Options& options) {
  const MarkerSuggestion suggestion =
      SuggestMarkers(options.suggestFrom[0], options.suggestFrom[1], options.markers);
  // Status 2 means the archives could not be used: only the report is printed, as an error, and no
  // table. Otherwise the report goes to stderr and the table to stdout, and the exit is the
  // suggestion's own status unless stdout fails.
  if (suggestion.status == 2) {
    std::fprintf(stderr, "lichuan-resolve: --suggest-markers: %s", suggestion.report.c_str());
    return 2;
  }
  std::fputs(suggestion.report.c_str(), stderr);
  std::fputs(suggestion.table.c_str(), stdout);
  if (std::fflush(stdout) == 0) return suggestion.status;
  std::fprintf(stderr, "lichuan-resolve: cannot write the markers: %s\n", std::strerror(errno));
  return 1;
}

// Every trace line has its control characters escaped before it goes to stderr.
void PrintTrace(const std::string& line) { std::fprintf(stderr, "%s\n", EscapeControls(line).c_str()); }
void PrintTrace(const HopRecord& hop) { PrintTrace(HopLine(hop)); }

// The single address passes 0 as the default and a catalogue passes 2; an explicit --retries wins
// in both. rate and markers come from options unchanged.
RetrySettings Retries(const Options& options, int byDefault) {
  RetrySettings retry;
  retry.retries = options.retries.value_or(byDefault);
  retry.rate = options.rate;
  retry.markers = options.markers;
  return retry;
}

// Nothing written for good: the run stops with the file named.
int ArchiveFailed(PageArchive* archive) {
  // With no archive this is 0. Otherwise Finish is called first, and 1 is returned only if the
  // archive reports a failure afterwards.
  if (archive == nullptr) return 0;
  archive->Finish();
  if (!archive->Failed()) return 0;
  std::fprintf(stderr, "lichuan-resolve: %s\n", EscapeControls(archive->Failure()).c_str());
  return 1;
}

// --write-pages DIR, opened once the input is known to be there; null when
// not asked for, or (with `status` 2) when DIR cannot be used.
std::unique_ptr<PageArchive> OpenArchive(const Options& options, int& status) {
  // status is set only on failure, so callers pass in 0 and test it afterwards.
  if (!options.pagesDirectory) return nullptr;
  auto archive = std::make_unique<PageArchive>(*options.pagesDirectory);
  if (archive->Ready()) return archive;
  std::fprintf(stderr, "lichuan-resolve: --write-pages: %s\n", EscapeControls(archive->Problem()).c_str());
  status = 2;
  return nullptr;
}

// --journal FILE, opened and read before the run; null when not asked for,
// or (with `status` 2) when FILE cannot be used or another run holds it.
std::unique_ptr<Journal> OpenJournal(const Options& options, int& status) {
  if (!options.journal) return nullptr;
  std::string problem;
  bool locked = false;
  // Open reports through problem and locked; locked picks the message that names another run.
  std::unique_ptr<Journal> journal = Journal::Open(*options.journal, problem, locked);
  const std::string file = EscapeControls(*options.journal);
  if (!journal) {
    if (locked)
      std::fprintf(stderr, "lichuan-resolve: --journal %s: another run is using it\n", file.c_str());
    else
      std::fprintf(stderr, "lichuan-resolve: --journal %s: %s\n", file.c_str(),
                   EscapeControls(problem).c_str());
    status = 2;
    return nullptr;
  }
  // Skipped lines are only reported; the journal still opens and is used.
  if (journal->Skipped() > 0)
    std::fprintf(stderr, "lichuan-resolve: --journal %s: %zu torn or unreadable lines skipped\n",
                 file.c_str(), journal->Skipped());
  return journal;
}

// --junit and --markdown, written at the end of the run, a stopped one too:
// the addresses not done are those handed out but not written and, from a
// file, those after them; false when a report could not be written.
bool WriteReports(const Options& options, bool stopped, std::optional<size_t> notDone,
                  const RecordedAddresses& recorded, CatalogueReports& reports, double seconds) {
  size_t unnamed = 0;
  if (stopped) {
    // Not-done addresses are added in input order: first those handed out after the written ones,
    // then the unread rest.
    const std::vector<std::string> handed = recorded.Handed();
    const size_t written = reports.Written();
    // handed lists every address given to the run, in order, and Written() counts those that
    // reached the reports, so the ones between were taken but never written. For example, 10
    // handed and 7 written adds the 8th to the 10th.
    for (size_t i = written; i < handed.size(); ++i) reports.AddNotDone(handed[i]);
    if (options.addressFile && *options.addressFile != "-") {
      // The rest of the file, read again from the start.
      std::string problem;
      // The reopened file numbers its addresses from zero again, and the first handed.size() are
      // skipped as already dealt with. If it cannot be reopened, the rest stays unnamed and
      // uncounted.
      if (const std::unique_ptr<InputStream> again = OpenInputFile(*options.addressFile, problem)) {
        LineAddresses lines(*again);
        CatalogueAddress next;
        for (size_t number = 0; lines.Next(next); ++number)
          if (number >= handed.size()) reports.AddNotDone(next.typed);
      }
    } else if (!options.addressFile) {
      // With arguments, every one beyond those handed out is not done.
      for (size_t i = std::max(handed.size(), written); i < options.addresses.size(); ++i)
        reports.AddNotDone(options.addresses[i]);
    } else if (notDone) {
      // Standard input: what was never read has no name.
      unnamed = *notDone - std::min(*notDone, reports.NotDone());
    }
  }
  bool written = true;
  // Each report is tried even when the other fails. Any failure is printed and makes the whole
  // result false.
  const auto write = [&](const std::optional<std::string>& path, const std::string& text) {
    if (!path) return;
    std::string problem;
    if (WriteReportFile(*path, text, problem)) return;
    std::fprintf(stderr, "lichuan-resolve: cannot write %s: %s\n", EscapeControls(*path).c_str(),
                 EscapeControls(problem).c_str());
    written = false;
  };
  // JUnit gets the elapsed seconds, and only Markdown gets the unnamed count.
  write(options.junit, reports.JUnit(seconds));
  write(options.markdown, reports.Markdown(unnamed));
  return written;
}

// Resolves the one address on the calling thread as number 1, with retries defaulting to 0, an
// optional archive and live tracing, then an optional file check. Success prints only the download
// address; any failure prints one reason line on stderr and returns 1.
int ResolveSingleAddress(const Options& options) {
  int status = 0;
  const std::unique_ptr<PageArchive> archive = OpenArchive(options, status);
  if (status != 0) return status;
  // Checked exactly as a catalogue's line is.
  CatalogueAddress checked = CheckAddress(options.addresses.front());
  if (!checked.problem.empty()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n", checked.problem.c_str(),
                 EscapeControls(ShownUtf8(checked.typed)).c_str());
    return 1;
  }
  // This local copy of the fetch options is given both to the fetcher and to CheckRecordFile.
  const FetchOptions fetchOptions = options.fetch;
  CatalogueFetcher fetcher(FetchWithCookies(fetchOptions), Retries(options, 0));
  const HopFetcher fetch = [&fetcher](const Text& address, int hop, CookieJar* cookies) {
    return fetcher.Fetch(address, hop, cookies);
  };
  // Here hops are traced as they happen, while a catalogue traces a record's hops only when the
  // record is written.
  const auto traceHop = [&options](const HopRecord& hop) {
    if (options.trace) PrintTrace(hop);
  };
  AddressRecord record = ResolveCatalogueAddress(1, checked, fetch, archive.get(), traceHop, options.markers);
  // An archive failure overrides the result: the address may have resolved, yet the status is 1.
  if (const int failed = ArchiveFailed(archive.get())) return failed;
  if (options.checkFile) {
    CheckRecordFile(record, fetcher, fetchOptions);
    // The file line is traced only when the check produced one.
    if (options.trace && record.file) PrintTrace(FileLine(*record.file));
  }
  // A failed file check is reported with the download address and its reason rather than with a
  // hop line.
  if (record.FileFailed()) {
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s: %s\n",
                 EscapeControls(record.download).c_str(), EscapeControls(record.reason).c_str());
    return 1;
  }
  if (!record.Resolved()) {
    // The last hop in hops is taken as the failing one; the reason is added only for a refused
    // link or a wrong place.
    std::string line = HopLine(record.hops.back());
    if (!record.refusedLink.empty() || record.wrongPlace) line += ": " + record.reason;
    std::fprintf(stderr, "lichuan-resolve: nothing resolved: %s\n", EscapeControls(line).c_str());
    return 1;
  }
  std::printf("%s\n", record.download.c_str());
  // A failed flush, such as a closed pipe, turns success into status 1, so an address that was
  // never written out is not reported as resolved.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "lichuan-resolve: cannot write the download address: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Builds the source, the optional recorder, the archive, the journal hooks, the output and the
// progress line, then runs a CatalogueRun under signal handling. After the run it prints any
// problems and the summary, writes the reports and picks the exit status. An unreadable input is
// refused before the archive directory is opened, and the archive is opened before the journal.
int ResolveCatalogue(const Options& options) {
  std::unique_ptr<InputStream> input;
  std::unique_ptr<AddressSource> source;
  // Drawn only when stderr is a terminal and --quiet is not given; the line count for it is taken
  // only then.
  const bool showProgress = !options.quiet && StandardErrorIsTerminal();
  if (options.addressFile) {
    const std::string& path = *options.addressFile;
    std::string problem;
    // "-" reads standard input; any other path is opened as a file, and a failure there is a usage
    // error with status 2.
    input = path == "-" ? OpenStandardInput() : OpenInputFile(path, problem);
    if (!input) return UsageError("cannot read " + path + ": " + problem);
    // The count is a second reading of the file, worth it only for the progress line.
    const std::optional<size_t> total = showProgress && path != "-" ? CountAddressLines(path) : std::nullopt;
    source = std::make_unique<LineAddresses>(*input, total);
  } else {
    source = std::make_unique<ArgumentAddresses>(options.addresses);
  }

  // The reports name the addresses a stopped run did not get to.
  const bool reports = options.junit || options.markdown;
  std::unique_ptr<RecordedAddresses> recorded;
  // The run reads through RecordedAddresses, which keeps every address it hands out for
  // WriteReports; without reports the source is read directly.
  if (reports) recorded = std::make_unique<RecordedAddresses>(*source);
  AddressSource& addresses = recorded ? static_cast<AddressSource&>(*recorded) : *source;
  CatalogueReports reportsMade;
  const auto runStarted = std::chrono::steady_clock::now();

  int status = 0;
  const std::unique_ptr<PageArchive> archive = OpenArchive(options, status);
  // An unusable --write-pages directory ends with status 2 before anything is fetched.
  if (status != 0) return status;

  CatalogueSettings settings;
  settings.jobs = options.jobs;
  settings.perHost = options.perHost;
  settings.fetch = options.fetch;
  // A catalogue retries twice by default.
  settings.retry = Retries(options, 2);
  settings.archive = archive.get();
  settings.checkFile = options.checkFile;
  const std::unique_ptr<Journal> journal = OpenJournal(options, status);
  if (status != 0) return status;
  std::mutex journalMutex;
  std::string journalProblem;
  if (journal) {
    // Journal age is measured against this one start time for every address, not against the time
    // each address is read.
    const std::time_t started = std::time(nullptr);
    // reuse is called from the single reader thread. finished is called from the workers, and
    // journalMutex guards only journalProblem, which keeps the first failure.
    settings.reuse = [&, started](const CatalogueAddress& input) {
      return journal->Reuse(input, started, options.maxAge, options.checkFile);
    };
    settings.finished = [&](const AddressRecord& record) {
      std::string problem;
      if (journal->Append(record, std::time(nullptr), problem)) return true;
      std::lock_guard lock(journalMutex);
      if (journalProblem.empty()) journalProblem = problem;
      // A false here makes the worker stop the whole run.
      return false;
    };
  }

  CatalogueSummary summary;
  ProgressLine progress(stderr, StandardErrorColumns);
  // Records go to descriptor 1 in whole-line batches.
  RecordOutput output(1);
  // True when records and the progress line share the same screen.
  const bool outputSharesTerminal = showProgress && StandardOutputIsTerminal();
  // The summary counts the records written out whole; the run keeps each
  // batch's records until it is flushed.
  std::vector<const AddressRecord*> unflushed;
  // Written() says how many of the batch's records went out whole, so only those are added to the
  // summary and reports. The pointers refer to records of the batch Run is writing, and flush runs
  // within that same batch.
  const auto flush = [&] {
    const bool flushed = output.Flush();
    for (size_t i = 0; i < output.Written(); ++i) {
      summary.Add(*unflushed[i]);
      if (reports) reportsMade.Add(*unflushed[i]);
    }
    unflushed.clear();
    return flushed;
  };
  CatalogueHandlers handlers;
  // Every handler runs on the thread that calls Run, so output, progress and unflushed need no
  // lock.
  handlers.write = [&](const AddressRecord& record) {
    if (outputSharesTerminal || options.trace) {
      // What goes to the terminal goes in order: the records before the
      // progress line is cleared and the trace.
      if (!flush()) return false;
      progress.Clear();
    }
    if (options.trace)
      for (const HopRecord& hop : record.hops) PrintTrace(hop);
    if (options.trace && record.file) PrintTrace(FileLine(*record.file));
    // The line is only batched here; it reaches stdout at the next flush.
    output.Add(options.json ? JsonRecord(record) : TabSeparatedRecord(record, options.checkFile));
    unflushed.push_back(&record);
    return true;
  };
  handlers.flush = flush;
  // Counts only records already flushed, since the summary is fed from flush.
  handlers.tick = [&](std::optional<size_t> total) {
    if (showProgress) progress.Update(summary.resolved() + summary.failed(), summary.failed(), total);
  };

  // Taken from here on: signals stop the run instead of ending the process.
  std::atomic<int> signal{0};
  CatalogueEnd end;
  {
    std::mutex runMutex;
    CatalogueRun* current = nullptr;
    // The callback may fire before the run exists or after it ends. runMutex and current make it
    // stop only a live run, and signal records which signal came.
    const StopSignals stopSignals([&](int received) {
      signal = received;
      std::lock_guard lock(runMutex);
      if (current != nullptr) current->Stop();
    });
    auto run = std::make_unique<CatalogueRun>(addresses, settings);
    {
      std::lock_guard lock(runMutex);
      current = run.get();
    }
    // A signal that came before current was set found no run to stop; this check stops the run
    // anyway.
    if (signal != 0) run->Stop();
    end = run->Run(handlers);
    std::lock_guard lock(runMutex);
    // Cleared under the lock before run can be destroyed, so a late signal never calls Stop on a
    // run that is gone.
    current = nullptr;
    // Threads left in a fetch still use the run; the process ends below.
    if (end.threadsLeft) static_cast<void>(run.release());
  }

  // Cleared before any message, so nothing is printed onto the progress line.
  progress.Clear();
  // The archive is finished here, after the run has returned.
  const int archiveStatus = ArchiveFailed(archive.get());
  const std::string& writeProblem = output.Problem();
  if (!writeProblem.empty())
    std::fprintf(stderr, "lichuan-resolve: cannot write the records to standard output: %s\n",
                 writeProblem.c_str());
  if (!journalProblem.empty())
    std::fprintf(stderr, "lichuan-resolve: cannot write the journal %s: %s\n",
                 EscapeControls(*options.journal).c_str(), journalProblem.c_str());
  // Only a file or standard input has a stream with a problem to report; arguments have none.
  const std::string readProblem = input ? input->Problem() : "";
  if (!readProblem.empty())
    std::fprintf(stderr, "lichuan-resolve: cannot read %s: %s\n",
                 EscapeControls(*options.addressFile).c_str(), readProblem.c_str());
  // A stop leaves the rest of the input unread: a file's addresses are
  // counted (a second reading); a pipe's are not known.
  if (end.stopped && !end.notDone && options.addressFile && *options.addressFile != "-")
    if (const std::optional<size_t> total = CountAddressLines(*options.addressFile))
      end.notDone = *total - std::min(*total, end.written);
  // Records that could not be written out whole are not done either.
  if (end.notDone) *end.notDone += output.Dropped();
  // A stopped run's report says how many were not done, which is unknown for a pipe that was never
  // counted.
  std::string report = end.stopped ? summary.Report(StoppedEarly{end.notDone}) : summary.Report();
  if (signal != 0) report = std::string("stopped by ") + SignalName(signal) + ": " + report;
  // Under --quiet, a stopped run keeps only the first line of its report and a complete run prints
  // nothing. With no newline, find gives npos, and npos + 1 wraps to 0, so the result is empty.
  if (options.quiet) report = end.stopped ? report.substr(0, report.find('\n') + 1) : "";
  if (!report.empty()) std::fprintf(stderr, "lichuan-resolve: %s", report.c_str());
  // Later steps override earlier ones. Failed addresses give 1, as does any write, read, archive
  // or journal problem; a failed report gives 1 only if the status is still 0. A signal comes
  // last, as 128 plus its number: 130 for SIGINT (2) and 143 for SIGTERM (15).
  status = summary.failed() > 0 ? 1 : 0;
  if (!writeProblem.empty() || archiveStatus != 0 || !readProblem.empty() || !journalProblem.empty())
    status = 1;
  // Written even after a stop, with the time counted from when the source and recorder were set
  // up.
  if (reports &&
      !WriteReports(options, end.stopped, end.notDone, *recorded, reportsMade,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted).count()))
    status = status == 0 ? 1 : status;
  if (signal != 0) status = 128 + signal;
  if (end.threadsLeft) {
    // What those threads use (the input, the archive, libraries' state)
    // must not be torn down under them.
    std::fflush(stderr);
    // _Exit skips destructors and static teardown and does not flush stdio streams, so stderr is
    // flushed by hand just before.
    std::_Exit(status);
  }
  return status;
}

}  // namespace

// Converts the arguments to UTF-8 and loads the markers, then goes to marker printing, marker
// suggestion, the single-address mode or the catalogue.
int main(int argc, char** argv) {
  UseUtf8Console();
  Options options;
  if (const std::optional<int> status = ParseArguments(Utf8Arguments(argc, argv), options)) return *status;
  // Read and checked whole before anything else is done.
  MarkerTable markers(kHopMarkers);
  if (options.markersFile) {
    std::string problem;
    std::optional<MarkerTable> read = ReadMarkerFile(*options.markersFile, problem);
    if (!read) {
      std::fprintf(stderr, "lichuan-resolve: --markers: %s\n", EscapeControls(problem).c_str());
      // An unreadable or invalid marker file gives status 2, before anything is fetched.
      return 2;
    }
    markers = std::move(*read);
  }
  options.markers = markers.View();
  if (options.printMarkers) return PrintMarkers(options.markers);
  if (!options.suggestFrom.empty()) return SuggestMarkersFrom(options);

  // Held for the rest of whichever fetching mode follows.
  const FetchSession session;
  // One address alone keeps the plain output scripts rely on: the download
  // address on stdout, or the reason on stderr.
  if (!options.addressFile && options.addresses.size() == 1 && !options.json && !options.journal &&
      !options.junit && !options.markdown)
    return ResolveSingleAddress(options);
  // Every other case goes through the catalogue and its record format, including a single address
  // given with --json, --journal or a report.
  return ResolveCatalogue(options);
}
