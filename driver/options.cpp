// lichuan-resolve's options, each described once, in kOptions: its name, its
// arguments, its group, what it does and how it is taken into
// ResolveOptions. The parser, --help and the docs' tables all walk it.
#include "driver/options.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "catalogue/journal.h"
#include "text/ascii.h"
#include "text/concat.h"

namespace lichuan {
namespace {

// A plain decimal number above zero.
std::optional<double> ParsePositive(const std::string& text) {
  // Only a digit or '.' may start the number, so signs and words such as "nan" are refused before
  // strtod runs.
  if (text.empty() || !(IsAsciiDigit(text[0]) || text[0] == '.')) return {};
  if (text.find_first_not_of("0123456789.eE+-") != std::string::npos) return {};
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // "3x" leaves end at the x, and "1e400" becomes infinity; both are refused, as is zero.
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
  // The length and digit checks come first, so atoi never sees a sign or a number past 9999 and
  // cannot overflow.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const int count = std::atoi(text.c_str());
  if (count < least || count > most) return {};
  return count;
}

// An option's group picks the heading it is listed under in --help and the docs table it appears
// in.
enum class Group { kResolve, kCatalogue, kDaily, kMarkers, kInformation };

struct GroupSpec {
  Group group;
  std::string_view name;     // the docs' name for its table
  std::string_view heading;  // --help's heading, the docs' caption
};

// This order is the order of the sections in --help, --help all and the combined Markdown; `name`
// is what ResolveOptionsMarkdown matches against.
constexpr std::array kGroups{
    GroupSpec{Group::kResolve, "resolve", "Resolving, one address or a catalogue"},
    GroupSpec{Group::kCatalogue, "catalogue", "Checking a catalogue"},
    GroupSpec{Group::kDaily, "daily", "The daily check: the file, the journal, the reports"},
    GroupSpec{Group::kMarkers, "markers", "The markers"},
    GroupSpec{Group::kInformation, "information", "Information"},
};

using Values = std::span<const std::string>;

// One entry describes an option for parsing, --help and the docs alike. Entries use designated
// initializers, so their fields must be written in this declaration order; any field left out
// stays empty or false.
struct OptionSpec {
  std::string_view name;  // as typed: "--timeout", "-j"
  // A word per argument that follows it ("GOOD_DIR NEW_DIR"), empty for none.
  std::string_view arguments = {};
  Group group;
  // Given with one address, the address is still checked as a catalogue:
  // a record, a summary and retries by default.
  bool catalogue = false;
  // Given twice is a usage error (otherwise the last one counts).
  bool once = false;
  // The option it means nothing without: given alone is a usage error.
  std::string_view with = {};
  std::string_view brief = {};      // --help's line: what it does in a few words
  std::string_view help = {};       // what it does, `code` between backquotes
  std::string_view byDefault = {};  // what holds without it, when worth saying
  // Ends the usage error "NAME needs ..." when its arguments are missing or
  // not valid.
  std::string_view needs = {};
  // Takes its arguments into the options; false when they are not valid.
  bool (*take)(ResolveOptions& options, Values values);
};

// Within a group, options are listed in this order. FindOption returns the first entry with a
// matching name. A flag's take returns the assignment itself, which is true, so flags never fail.
constexpr std::array kOptions{
    OptionSpec{
        .name = "--trace",
        .group = Group::kResolve,
        .brief = "every hop on stderr",
        .help = "print every hop on stderr: its address, the address after redirects, the HTTP status, the "
                "charset, the length and what was found; with `--check-file` the file's too",
        .take = [](ResolveOptions& options, Values) { return options.trace = true; },
    },
    OptionSpec{
        .name = "--timeout",
        .arguments = "SECONDS",
        .group = Group::kResolve,
        .brief = "bound each request (60 s)",
        .help = "bound each request as a whole, and connecting by 15 s: any positive number of seconds, "
                "counted as at least 1 ms",
        .byDefault = "60",
        .needs = "a positive number of seconds",
        .take =
            [](ResolveOptions& options, Values values) {
              // values[0] exists because the parser calls take only once every declared argument
              // is present. On bad text the option is left unchanged, and returning false makes
              // the parser report `needs`.
              const auto timeout = ParseTimeout(values[0]);
              if (timeout) options.fetch.timeout = *timeout;
              return timeout.has_value();
            },
    },
    OptionSpec{
        .name = "--retries",
        .arguments = "N",
        .group = Group::kResolve,
        .brief = "try a failed hop again N times",
        .help = "try a hop again up to N times (0 to 100) when its fetch failed (refused, reset, timed out) "
                "or its page was an HTTP 429 or 5xx answer without its markers, after a pause of 1 s doubled "
                "each time up to 30 s, less a random part, or after `Retry-After` (at most 60 s)",
        .byDefault = "2 for a catalogue, 0 for one address",
        .needs = "a whole number from 0 to 100",
        .take =
            [](ResolveOptions& options, Values values) {
              // Zero is allowed here, unlike -j and --per-host, whose least is 1.
              const std::optional<int> retries = ParseCount(values[0], 0, 100);
              if (retries) options.retries = *retries;
              return retries.has_value();
            },
    },
    OptionSpec{
        .name = "--rate",
        .arguments = "R",
        .group = Group::kResolve,
        .brief = "at most R requests a second to a host",
        .help = "send at most R requests a second to one host, any positive number (0.5 is one every two "
                "seconds; below one a day, 0.0000116, counts as one a day)",
        .byDefault = "no cap",
        .needs = "a positive number of requests a second",
        .take =
            [](ResolveOptions& options, Values values) {
              // Any positive decimal is kept as typed; no lower bound is applied at this point.
              const std::optional<double> rate = ParsePositive(values[0]);
              if (rate) options.rate = *rate;
              return rate.has_value();
            },
    },
    OptionSpec{
        .name = "--write-pages",
        .arguments = "DIR",
        .group = Group::kResolve,
        .brief = "keep every page fetched in DIR",
        .help = "keep every fetched page, as the CP936 text the markers were searched in, in DIR as "
                "`NNNNNN-hopH.html` (address number, hop), each file made new, and `DIR/index.tsv`, a line "
                "as each page is saved, header first (file, number, address, hop, hop address, status, hop "
                "outcome); DIR is created if missing, and refused if not empty, another user's or writable "
                "by others",
        .needs = "a DIR",
        .take =
            [](ResolveOptions& options, Values values) {
              // The directory name is stored as given and nothing about it is checked while
              // parsing, so this take cannot fail.
              options.pagesDirectory = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "-a",
        .arguments = "FILE",
        .group = Group::kCatalogue,
        .catalogue = true,
        .once = true,
        .brief = "the addresses in FILE, one a line",
        .help = "read the addresses from FILE, one a line (`-` for standard input), each as soon as its line "
                "arrives; blank lines, lines starting with `#` and a UTF-8 byte-order mark are skipped",
        .needs = "a FILE (- for standard input)",
        .take =
            [](ResolveOptions& options, Values values) {
              // "-" arrives here as an ordinary value, because the parser takes arguments by count
              // and not by how they look.
              options.addressFile = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--json",
        .group = Group::kCatalogue,
        .catalogue = true,
        .brief = "JSON records, one a line",
        .help = "one JSON object a line per address instead of tab-separated records: `address`, `download`, "
                "`hop`, `reason`, `seconds`, `attempts` and `hops`, each with `address`, `final`, `status`, "
                "`length`, `charset` and `attempts`",
        .take = [](ResolveOptions& options, Values) { return options.json = true; },
    },
    OptionSpec{
        .name = "-j",
        .arguments = "N",
        .group = Group::kCatalogue,
        .brief = "resolve N addresses at once (4)",
        .help = "resolve up to N addresses at once (1 to 1024); an address whose host has `--per-host` in "
                "flight waits, others go ahead",
        .byDefault = "4",
        .needs = "a whole number from 1 to 1024",
        .take =
            [](ResolveOptions& options, Values values) {
              // Only 1 to 1024 is accepted: "0" and "1025" both fail with the `needs` text.
              const std::optional<int> jobs = ParseCount(values[0], 1, 1024);
              if (jobs) options.jobs = *jobs;
              return jobs.has_value();
            },
    },
    OptionSpec{
        .name = "--per-host",
        .arguments = "N",
        .group = Group::kCatalogue,
        .brief = "at most N of one host at once (4)",
        .help = "resolve at most N addresses of one host at once (1 to 1024), on at most N connections to it",
        .byDefault = "4",
        .needs = "a whole number from 1 to 1024",
        .take =
            [](ResolveOptions& options, Values values) {
              const std::optional<int> perHost = ParseCount(values[0], 1, 1024);
              if (perHost) options.perHost = *perHost;
              return perHost.has_value();
            },
    },
    OptionSpec{
        .name = "--quiet",
        .group = Group::kCatalogue,
        .brief = "no progress line and no summary",
        .help = "no progress line (drawn on stderr when it is a terminal) and no summary, but for the first "
                "line of a stopped run's, which says how many addresses were not done",
        .take = [](ResolveOptions& options, Values) { return options.quiet = true; },
    },
    OptionSpec{
        .name = "--check-file",
        .group = Group::kDaily,
        .brief = "ask each file's server for the file",
        .help =
            "ask the server of each download address about its file (a `HEAD`, or a `GET` of its first "
            "byte, never the file): the address fails with \"file: REASON\" on a transfer failure, a "
            "status not 2xx, no content (204, 205), a `text/html` or `application/xhtml+xml` page, "
            "conflicting sizes or an empty file; records get six fields, "
            "`ADDRESS<TAB>DOWNLOAD-ADDRESS<TAB>REASON<TAB>SIZE<TAB>TYPE<TAB>NAME` (REASON empty when "
            "resolved, the download address kept when the file failed, SIZE, TYPE or NAME empty when "
            "unknown); JSON records get `\"file\"`: status, size, type, name and address (after redirects); "
            "on Windows a `HEAD` alone, the address as asked, no `ftp://`",
        .take = [](ResolveOptions& options, Values) { return options.checkFile = true; },
    },
    OptionSpec{
        .name = "--journal",
        .arguments = "FILE",
        .group = Group::kDaily,
        .catalogue = true,
        .brief = "keep results, reuse those under --max-age",
        .help =
            "append every record, when it is done, to FILE as one JSON line with `\"finished\"` (UTC); an "
            "address whose latest line there resolved (and passed `--check-file` when asked) less than "
            "`--max-age` ago is not fetched: its record is printed from FILE (in JSON with "
            "`\"from_journal\":true`); failures are checked again; a second run on FILE at once is refused",
        .needs = "a FILE",
        .take =
            [](ResolveOptions& options, Values values) {
              options.journal = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--max-age",
        .arguments = "AGE",
        .group = Group::kDaily,
        .with = "--journal",
        .brief = "how old a journal line may be (24h)",
        .help = "how old a journal line may be: seconds, or `30m`, `24h`, `7d`; `0` checks everything again",
        .byDefault = "24h",
        .needs = "a number of seconds, or of minutes, hours or days (30m, 24h, 7d)",
        .take =
            [](ResolveOptions& options, Values values) {
              // "30m" stores 1800 and "0" stores 0; a unit letter with no digits before it is
              // refused.
              const std::optional<long long> age = ParseMaxAge(values[0]);
              if (age) options.maxAge = *age;
              return age.has_value();
            },
    },
    OptionSpec{
        .name = "--junit",
        .arguments = "FILE",
        .group = Group::kDaily,
        .catalogue = true,
        .brief = "a JUnit XML report in FILE",
        .help = "write a JUnit XML report to FILE at the end of the run, a stopped one too: testsuite "
                "`lichuan-resolve`, a testcase per address (name the address, classname its host), with "
                "`failure` (message the reason, type its kind) or `skipped` (not done: the run was stopped)",
        .needs = "a FILE",
        .take =
            [](ResolveOptions& options, Values values) {
              options.junit = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--markdown",
        .arguments = "FILE",
        .group = Group::kDaily,
        .catalogue = true,
        .brief = "a Markdown summary in FILE",
        .help = "write a job summary in GitHub-flavoured Markdown to FILE at the end of the run, a stopped "
                "one too: resolved, failed, from the journal, not done, and the failures by kind with up to "
                "five example addresses each",
        .needs = "a FILE",
        .take =
            [](ResolveOptions& options, Values values) {
              options.markdown = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--markers",
        .arguments = "FILE",
        .group = Group::kMarkers,
        .brief = "cut links between FILE's markers",
        .help =
            "cut links between the markers in FILE instead of the table in use, unsigned, for one "
            "address or a catalogue: `HOP<TAB>START<TAB>END` a line for hops 1 to 3, `#` comments, "
            "UTF-8 with `\\t` `\\r` `\\n` `\\\\` escapes, `{IMAGE_HOST}` for the image host; a table that "
            "does not parse, lacks a hop, holds a control byte other than a tab, or holds a marker that "
            "is empty, over 4,096 bytes, not UTF-8 or not convertible to CP936 is refused before "
            "anything is fetched (exit 2, `--markers: FILE:LINE: REASON`); `version<TAB>N`, "
            "`expires<TAB>TIME` and `site<TAB>HOST` lines are read as a signed table's; the window keeps "
            "its own table",
        .needs = "a FILE",
        .take =
            [](ResolveOptions& options, Values values) {
              options.markersFile = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--print-markers",
        .group = Group::kMarkers,
        .brief = "print the marker table in use",
        .help =
            "print the marker table in use (`--markers FILE`'s, the kept signed one or the built-in one) in "
            "that format, after `#` lines naming it, its version and its expiry",
        .take = [](ResolveOptions& options, Values) { return options.printMarkers = true; },
    },
    OptionSpec{
        .name = "--suggest-markers",
        .arguments = "GOOD_DIR NEW_DIR",
        .group = Group::kMarkers,
        .brief = "propose markers after a template change",
        .help = "propose a marker table from two `--write-pages` archives of the same addresses, GOOD_DIR "
                "from a run that resolved and NEW_DIR from a run after the site's templates changed: the "
                "table on stdout, for each hop what it cuts on stderr; nothing is fetched. Each proposal is "
                "learnt from half the example pages and checked on the other half. Exit 0 when the proposal "
                "cuts every example, 1 when it does not, when it fails the pages held out, or when there is "
                "nothing to learn from (no address shared, an archive empty, GOOD_DIR not resolved). The "
                "table proposed is ready to sign: the version in use plus one, `expires` 30 days on, `site` "
                "the build's page host",
        .needs = "GOOD_DIR and NEW_DIR",
        .take =
            [](ResolveOptions& options, Values values) {
              // Both directories are kept in order, GOOD_DIR first and NEW_DIR second, so
              // suggestFrom is never empty after this option.
              options.suggestFrom.assign(values.begin(), values.end());
              return true;
            },
    },
    OptionSpec{
        .name = "--update-markers",
        .group = Group::kMarkers,
        .brief = "fetch the signed marker table now",
        .help =
            "fetch the signed marker table from the build's channel now and keep it when it is accepted: "
            "its signature verifies with the built-in key, it parses, its `site` is the build's page host, "
            "it has not expired and its `version` is above the built-in table's and every one accepted "
            "before; on stderr the version before and after and each changed marker, old and new. Exit 0 "
            "accepted or unchanged, 1 the fetch failed or the table was refused (the reason in one line), "
            "2 the build has no channel. Walks never fetch a table: they use the kept one, or the "
            "built-in one",
        .take = [](ResolveOptions& options, Values) { return options.updateMarkers = true; },
    },
    OptionSpec{
        .name = "--verify-markers",
        .arguments = "FILE",
        .group = Group::kMarkers,
        .brief = "check a signed table before publishing it",
        .help = "check FILE and `FILE.sig` as a table from the channel is checked (signature, lines, site, "
                "expiry; the version against the built-in table's only), before it is published: exit 0, "
                "or 1 with the reason (2 when the build has no channel)",
        .needs = "a FILE",
        .take =
            [](ResolveOptions& options, Values values) {
              options.verifyMarkers = values[0];
              return true;
            },
    },
    OptionSpec{
        .name = "--help",
        .group = Group::kInformation,
        .brief = "this; `--help all` says every option in full",
        .help = "print the usage and every option in a line, and end; `--help all`: every option in full",
        .take =
            [](ResolveOptions& options, Values) {
              // Setting info makes the parser stop right after this option, which skips the checks
              // that would ask for an ADDRESS.
              options.info = ResolveOptions::Info::kHelp;
              return true;
            },
    },
    OptionSpec{
        .name = "--version",
        .group = Group::kInformation,
        .brief = "the program's name and version",
        .help = "print the program's name and version and end",
        .take =
            [](ResolveOptions& options, Values) {
              options.info = ResolveOptions::Info::kVersion;
              return true;
            },
    },
};

// ResolveUsage returns this unchanged; each line already ends in a newline.
constexpr const char* kUsage =
    "usage: lichuan-resolve [--trace] [--timeout SECONDS] [--retries N] ADDRESS\n"
    "       lichuan-resolve [OPTIONS] ADDRESS... | -a FILE\n"
    "       lichuan-resolve [--markers FILE] --print-markers\n"
    "       lichuan-resolve --suggest-markers GOOD_DIR NEW_DIR\n"
    "       lichuan-resolve --update-markers | --verify-markers FILE\n";

// Both forms of --help open with this text, wrapped to the help width.
constexpr std::string_view kIntroduction =
    "Fetches the software page at ADDRESS, follows it through the download site's two intermediate pages "
    "and prints the final download address, or on stderr why nothing was resolved.";

// After the options: what holds whatever they are, a paragraph each.
constexpr std::array kNotes{
    "A marker missing from a page names, after \"nearest:\", the longest start of the marker the page "
    "holds, its byte offset and the bytes that follow it there; on an HTTP error page it says \"on an HTTP "
    "N page\" instead, and the summary counts it apart from the same marker missing on a page served as "
    "found.",
    "Threads and connections follow -j, not the number of hosts: at most --per-host connections to a "
    "host, 16 idle ones kept beyond those in use, fewer under a low ulimit -n; a connection that finds no "
    "file descriptor says so.",
    "SIGINT or SIGTERM stops a catalogue: no new address starts, those in flight are dropped, the records "
    "finished in input order are written whole, and the summary says how many were not done. A record or "
    "page that cannot be written (closed pipe, full disk) stops the run at once with a message naming it; "
    "a file keeps whole records only.",
    "Signed marker tables: a build made with LICHUAN_MARKERS_URL and LICHUAN_MARKERS_KEY takes tables "
    "published at that address and signed by that key without a new release. The driver fetches one only "
    "on --update-markers (the window on its own, at most once in 10 minutes, unless "
    "LICHUAN_MARKER_UPDATES=0 is set). An accepted table, its signature and the highest version accepted "
    "are kept in $XDG_STATE_HOME/lichuan/ (by default ~/.local/state/lichuan/; %LOCALAPPDATA%\\lichuan\\ "
    "on Windows), and every walk uses it while its signature verifies and it has not expired; deleting "
    "hop_markers.txt there goes back to the built-in table. A maintainer signs with openssl dgst -sha256 "
    "-sign KEY.pem -out hop_markers.txt.sig hop_markers.txt and checks with --verify-markers.",
    "Exit status, whatever the options: 0 every address resolved (and, with --check-file, its file is "
    "there), 1 any did "
    "not (the reason on stderr, or in its record) or a record, page, journal or report could not be "
    "written, 2 usage error (a DIR that is not empty, a journal another run holds, two options naming one "
    "file, a journal or report in a directory others may write into or at a link among them), 130 stopped "
    "by SIGINT, 143 stopped by SIGTERM.",
};

// A linear scan with exact comparison: "--timeout=5" or an abbreviation matches nothing, and the
// caller then reports an unknown option.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// Counts the spaces between argument words: "GOOD_DIR NEW_DIR" has one space, so two arguments;
// "SECONDS" has none, so one.
size_t ArgumentCount(const OptionSpec& option) {
  if (option.arguments.empty()) return 0;
  return 1 + static_cast<size_t>(std::count(option.arguments.begin(), option.arguments.end(), ' '));
}

// The options that make one address a catalogue, in the table's order:
// "`-a`, `--json` or `--journal`".
std::string CatalogueOptions() {
  // Collects the names of the entries flagged catalogue; with the current table these are -a,
  // --json, --journal, --junit and --markdown.
  std::vector<std::string_view> names;
  for (const OptionSpec& option : kOptions)
    if (option.catalogue) names.push_back(option.name);
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // Commas go between names and " or " before the last. With five names, i = 1 to 3 add ", " and
    // i = 4 adds " or "; a single name gets no separator.
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += Concat({"`", names[i], "`"});
  }
  return list;
}

// When one address is checked as a catalogue, `code` between backquotes.
std::string CatalogueRule() {
  // The sentence is built from the table, so flagging another option as catalogue changes it in
  // --help all and in the docs with no edit here.
  return Concat(
      {"With several addresses, or with ", CatalogueOptions(),
       " even for one, `lichuan-resolve` checks a catalogue: prints one record per address in input "
       "order, `ADDRESS<TAB>DOWNLOAD-ADDRESS` or `ADDRESS<TAB><TAB>hop N: REASON`, and a summary on "
       "stderr, and tries each hop up to two more times when its fetch failed (`--retries`)."});
}

// What an option does, in full: its help, that it makes a catalogue, and
// its default for --help (the docs give that a column of its own).
std::string OptionText(const OptionSpec& option, bool withDefault) {
  // For --max-age with withDefault, the text becomes its help, then "; only with `--journal`",
  // then " (default: 24h)". The docs pass false and put the default in a column of its own.
  std::string text(option.help);
  if (option.catalogue) text += "; checks a catalogue, even of one address";
  if (!option.with.empty()) text += Concat({"; only with `", option.with, "`"});
  if (withDefault && !option.byDefault.empty()) text += Concat({" (default: ", option.byDefault, ")"});
  return text;
}

std::string Label(const OptionSpec& option) {
  // --suggest-markers becomes "--suggest-markers GOOD_DIR NEW_DIR"; an option with no arguments is
  // its bare name.
  return option.arguments.empty() ? std::string(option.name) : Concat({option.name, " ", option.arguments});
}

// --help shows the text without the backquotes.
std::string Plain(std::string_view marked) {
  std::string plain;
  // Every backquote is dropped; there is no way to keep a literal one.
  for (const char c : marked)
    if (c != '`') plain += c;
  return plain;
}

// The docs show it as Markdown: code spans kept, and outside them what
// Markdown would read as markup escaped. In a table a | ends the cell even
// inside a code span, so there it is escaped too.
std::string Markdown(std::string_view marked, bool inTable) {
  std::string markdown;
  bool code = false;
  for (const char c : marked) {
    // A backquote flips whether the text is inside a code span and is copied itself. Outside
    // spans, backslash, pipe, <, >, *, [ and ] are escaped; in a table a pipe is escaped inside
    // spans too, so "a|b" becomes "a\|b".
    if (c == '`')
      code = !code;
    else if ((c == '|' && inTable) ||
             (!code && std::string_view("\\|<>*[]").find(c) != std::string_view::npos))
      markdown += '\\';
    markdown += c;
  }
  return markdown;
}

// --help all pads labels to column 21 and wraps its text to 79 columns; --help pads to column 24
// and does not wrap the brief.
constexpr size_t kHelpWidth = 79;
constexpr size_t kOptionIndent = 21;  // where an option's text starts in --help all
constexpr size_t kBriefIndent = 24;   // and in --help

constexpr std::string_view kExamples =
    "\nExamples:\n"
    "  lichuan-resolve 'http://www.lichuan.example/down_1.html'\n"
    "  lichuan-resolve -a list.txt --check-file --journal daily.jsonl --junit ci.xml\n"
    "\nEvery option in full: lichuan-resolve --help all, or man lichuan-resolve.\n";

// Appends `text` to `out` wrapped to kHelpWidth: its first line after
// `line` (what goes before it, padded), the others indented by `indent`.
// No line starts with '-' except an option's own: help2man would read it
// as an option, so the word before it goes down with it.
void Wrap(std::string& out, std::string line, std::string_view text, size_t indent) {
  // wordsFrom marks where the words begin after the padded label, so the carry below never takes
  // apart the label or its padding. hasWords stays false until a word is placed, so the first word
  // always goes on the line, even one wider than the limit.
  size_t wordsFrom = line.size();  // where this line's words start
  bool hasWords = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // A run of spaces splits into empty words, which are dropped, so a double space collapses to
    // one.
    if (word.empty()) continue;
    if (hasWords && line.size() + 1 + word.size() > kHelpWidth) {
      std::string carried;
      // If the word that would start the next line begins with '-', the last word on this line
      // that does not begin with '-' moves down, together with the dash words after it. The first
      // word of a line sits after a space below wordsFrom and is never moved, so a line is never
      // emptied. If every word back to the first starts with '-', nothing is carried and the dash
      // word begins the next line.
      if (word[0] == '-') {
        size_t cut = line.rfind(' ');
        while (cut != std::string::npos && cut > wordsFrom && line[cut + 1] == '-')
          cut = line.rfind(' ', cut - 1);
        if (cut != std::string::npos && cut >= wordsFrom && line[cut + 1] != '-') {
          carried = line.substr(cut + 1);
          line.resize(cut);
        }
      }
      out += line + "\n";
      // The new line starts at the indent with the carried words, which then count as words
      // already present.
      line = std::string(indent, ' ') + carried;
      wordsFrom = indent;
      hasWords = !carried.empty();
    }
    if (hasWords) line += ' ';
    line += word;
    hasWords = true;
  }
  out += line + "\n";
}

std::string OptionTable(const GroupSpec& group) {
  // Each row has three cells. An option without a default ends in "| |", an empty last cell, and
  // its text leaves out the default because the default has its own column.
  std::string table = "| option | what | default |\n|---|---|---|\n";
  for (const OptionSpec& option : kOptions) {
    if (option.group != group.group) continue;
    table += Concat({"| `", Label(option), "` | ", Markdown(OptionText(option, false), true), " | "});
    table += Concat({Markdown(option.byDefault, true), option.byDefault.empty() ? "|\n" : " |\n"});
  }
  return table;
}

}  // namespace

// args[0] is skipped. Options are taken in the order they come and addresses are collected; after
// the loop come the `with` check and the rules on which commands may be combined. Returns the
// first error as a message, or an empty string when the options are usable.
std::string ParseResolveArguments(const std::vector<std::string>& args, ResolveOptions& options) {
  std::vector<const OptionSpec*> given;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone is no option.
    if (arg.size() < 2 || arg[0] != '-') {
      // Anything not starting with '-', and "-" alone, is treated as an address.
      options.addresses.push_back(arg);
      continue;
    }
    const OptionSpec* option = FindOption(arg);
    if (option == nullptr) return "unknown option " + arg;
    const size_t wanted = ArgumentCount(*option);
    // Takes as many following arguments as the option declares, whatever they look like, clamped
    // to what is left. For `--suggest-markers a` at the end of the line, wanted is 2 and available
    // is 1, so i moves past "a" and the needs message is returned.
    const size_t available = std::min(wanted, args.size() - 1 - i);
    const Values values(args.data() + i + 1, available);
    i += available;
    if (available < wanted) return Concat({arg, " needs ", option->needs});
    // Only -a is flagged once. Other options may repeat, and a later take overwrites an earlier
    // one.
    if (option->once && std::find(given.begin(), given.end(), option) != given.end())
      return arg + " may be given once";
    given.push_back(option);
    // Invalid arguments get the same message as missing ones, for example "--retries needs a whole
    // number from 0 to 100".
    if (!option->take(options, values)) return Concat({arg, " needs ", option->needs});
    if (option->catalogue) options.catalogue = true;
    // What follows --help or --version is not looked at, but for --help's "all".
    if (options.info != ResolveOptions::Info::kNone) {
      // "all" counts only as the very next argument. Options given before --help have already been
      // taken, and any error in them has already been returned.
      if (options.info == ResolveOptions::Info::kHelp && i + 1 < args.size() && args[i + 1] == "all")
        options.info = ResolveOptions::Info::kHelpAll;
      return "";
    }
  }
  // This runs after the whole line, so the order of options does not matter. Pointers are compared
  // with the table entry that FindOption gives for `with`, so "--max-age 1h" without --journal
  // fails.
  for (const OptionSpec* option : given)
    if (!option->with.empty() &&
        std::find(given.begin(), given.end(), FindOption(option->with)) == given.end())
      return Concat({option->name, " is used only with ", option->with});
  // Each marker-table command counts as one; these commands run without an address.
  const int tableCommands = options.printMarkers + !options.suggestFrom.empty() + options.updateMarkers +
                            options.verifyMarkers.has_value();
  if (tableCommands > 0) {
    // This pair gets its own message before the general rule that only one command may be given.
    if (options.printMarkers && !options.suggestFrom.empty())
      return "give --print-markers or --suggest-markers, not both";
    if (tableCommands > 1)
      return "give one of --print-markers, --suggest-markers, --update-markers and --verify-markers";
    if (options.addressFile || !options.addresses.empty())
      return options.printMarkers || !options.suggestFrom.empty()
                 ? "--print-markers and --suggest-markers take no ADDRESS"
                 : "--update-markers and --verify-markers take no ADDRESS";
    // Other options given beside a table command are not refused by this function.
    return "";
  }
  // -a and ADDRESS arguments exclude each other, and one of them is required.
  if (options.addressFile && !options.addresses.empty()) return "give ADDRESS arguments or -a FILE, not both";
  if (!options.addressFile && options.addresses.empty()) return "an ADDRESS is needed";
  // Two or more addresses make a catalogue. A single address stays single unless an option flagged
  // catalogue already set it in the loop.
  if (options.addresses.size() > 1) options.catalogue = true;
  return "";
}

const char* ResolveUsage() { return kUsage; }

namespace {

// --help: a line per option, and two examples.
std::string BriefHelp() {
  // Brief lines are not wrapped. Each label is padded to column 24, or followed by two spaces when
  // it is longer: "  --suggest-markers GOOD_DIR NEW_DIR" is 36 characters, so its brief starts at
  // column 38.
  std::string help;
  Wrap(help, "", kIntroduction, 0);
  for (const GroupSpec& group : kGroups) {
    help += Concat({"\n", group.heading, ":\n"});
    for (const OptionSpec& option : kOptions) {
      if (option.group != group.group) continue;
      std::string line = Concat({"  ", Label(option)});
      line.resize(std::max(line.size() + 2, kBriefIndent), ' ');
      help += Concat({line, Plain(option.brief), "\n"});
    }
  }
  return Concat({help, kExamples});
}

}  // namespace

// --help all prints the introduction and the catalogue rule, then each group's options with their
// full text, `with` note and default, then the notes, all with backquotes removed.
std::string ResolveHelp(bool all) {
  if (!all) return BriefHelp();
  std::string help;
  Wrap(help, "", kIntroduction, 0);
  Wrap(help, "", Plain(CatalogueRule()), 0);
  for (const GroupSpec& group : kGroups) {
    help += Concat({"\n", group.heading, ":\n"});
    for (const OptionSpec& option : kOptions) {
      if (option.group != group.group) continue;
      std::string label = Concat({"  ", Label(option)});
      // A label that leaves fewer than two spaces before column 21 gets a line of its own: "
      // --verify-markers FILE" is 23 characters, while "  --timeout SECONDS" at 19 just fits.
      if (label.size() + 2 > kOptionIndent) {
        help += label + "\n";
        label.clear();
      }
      label.resize(kOptionIndent, ' ');
      // The padded label is the first line's prefix, so the continuation lines line up at the same
      // column.
      Wrap(help, label, Plain(OptionText(option, true)), kOptionIndent);
    }
  }
  // Each note is a paragraph, set off by an empty line.
  for (const std::string_view note : kNotes) {
    help += "\n";
    Wrap(help, "", note, 0);
  }
  return help;
}

std::optional<std::string> ResolveOptionsMarkdown(std::string_view name) {
  // The accepted names are "catalogue-rule" for that sentence outside a table, "all" for every
  // group's table under its bold heading, or a group's name for that group's table alone; any
  // other name gives nullopt.
  if (name == "catalogue-rule") return Markdown(CatalogueRule(), false) + "\n";
  if (name == "all") {
    std::string all;
    for (const GroupSpec& group : kGroups)
      all += Concat({all.empty() ? "**" : "\n**", group.heading, "**\n\n", OptionTable(group)});
    return all;
  }
  for (const GroupSpec& group : kGroups)
    if (group.name == name) return OptionTable(group);
  return std::nullopt;
}

}  // namespace lichuan
