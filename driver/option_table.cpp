/*
 * Declares every command-line option in a single constexpr array of OptionSpec. Each entry gives
 * the option's name, its argument names, its help group, brief and full help, its default, what
 * its value must be, and a take function that stores the value in ResolveOptions. AllOptions and
 * FindOption are the only ways out of the array. The first exposes the entries in declaration
 * order, and the second finds one by exact name. kUsage, kIntroduction and kNotes hold the fixed
 * text around the option list, and each note is one paragraph.
 */
#include "driver/option_table.h"

#include <algorithm>
#include <vector>

#include "driver/option_values.h"
#include "text/concat.h"

namespace lichuan {
namespace {

// The array's type and length come from its initializers. Designated initializers let each entry
// name only the fields it uses, so the others keep their defaults. A flag's take returns the value
// of its assignment, which is true, so a flag is never refused.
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
              // The timeout is stored only when ParseTimeout succeeds, so a bad value leaves
              // options.fetch.timeout as it was. Returning false tells the caller that the value
              // did not parse.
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
              // The bounds 0 and 100 match the needs text. A value out of range or not a whole
              // number leaves options.retries unchanged and returns false.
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
              // Any positive number is taken as given, fractions included: "--rate 0.5" stores
              // 0.5, which the help calls one request every two seconds.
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
              // The directory is stored as given, and this take never refuses. The emptiness,
              // owner and permission rules in the help are not checked when the option is read.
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
              // "-" is stored as the string "-" like any other name. Standard input is not opened
              // here.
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
              // ParseCount with 1 and 1024 keeps at least one address in flight. A bad value
              // leaves options.jobs as it was.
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
              // The same 1 to 1024 range as -j applies, which keeps the per-host limit at one or
              // more.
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
              // The journal's file name is stored without opening the file. This take accepts any
              // string.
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
              // ParseMaxAge accepts the forms the help lists, such as 30m, 24h or 7d, and "0" as
              // well. Only a value it refuses leaves options.maxAge unchanged.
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
              // Only the file name is kept at this point.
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
              // Only the file name is kept at this point, as for --junit.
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
              // Setting markersFile is what sends MarkersOfTheWalks down its --markers path
              // instead of to the kept or built-in table.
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
              // Both directory names are copied in order. SuggestMarkersFrom reads suggestFrom[0]
              // as GOOD_DIR and suggestFrom[1] as NEW_DIR, and main runs that command whenever
              // this vector is not empty.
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
              // Once verifyMarkers holds a file name, main runs VerifyMarkersCommand with it
              // before any marker table is loaded.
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
              // main checks info right after parsing, so --help prints and exits 0 before the
              // session or markers channel is built.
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
              // main prints the program name with LICHUAN_VERSION and exits 0, again before any
              // markers are touched.
              options.info = ResolveOptions::Info::kVersion;
              return true;
            },
    },
};

}  // namespace

// One line per mode: one address, several addresses or a file, printing the table, suggesting
// markers, and the two signed-table commands.
const char* const kUsage =
    "usage: lichuan-resolve [--trace] [--timeout SECONDS] [--retries N] ADDRESS\n"
    "       lichuan-resolve [OPTIONS] ADDRESS... | -a FILE\n"
    "       lichuan-resolve [--markers FILE] --print-markers\n"
    "       lichuan-resolve --suggest-markers GOOD_DIR NEW_DIR\n"
    "       lichuan-resolve --update-markers | --verify-markers FILE\n";

// Describes the single-address behaviour: the page, the two intermediate pages and the final
// address on stdout, or the reason on stderr.
const std::string_view kIntroduction =
    "Fetches the software page at ADDRESS, follows it through the download site's two intermediate pages "
    "and prints the final download address, or on stderr why nothing was resolved.";

// After the options: what holds whatever they are, a paragraph each.
namespace {

// The length 5 is fixed in the type, so a note can be added or removed only by changing that count
// as well. In the last note, 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15, matching the
// 128 + N rule in CheckCatalogue's header.
constexpr std::array<std::string_view, 5> kNotes{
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

}  // namespace

// Both spans view static arrays, so they stay valid for the whole run.
std::span<const OptionSpec> AllOptions() { return kOptions; }
std::span<const std::string_view> OptionNotes() { return kNotes; }

// A linear scan with an exact comparison, so no abbreviations or prefixes are matched. The first
// entry with the name wins, and an unknown name gives nullptr.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

}  // namespace lichuan
