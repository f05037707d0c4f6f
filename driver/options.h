#pragma once
// lichuan-resolve's command line. Every option is described once, in the
// table option_table.cpp holds: the parser walks it, --help prints it (and
// so the manual page help2man makes from --help), and the docs' option
// tables are written from it, which the options test checks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/download_link_resolver.h"
#include "web/page_fetch.h"

namespace lichuan {

struct ResolveOptions {
  enum class Info { kNone, kHelp, kHelpAll, kVersion };
  Info info = Info::kNone;  // --help (all) or --version: print it, nothing else
  bool trace = false;
  bool json = false;
  bool quiet = false;
  bool checkFile = false;
  FetchOptions fetch;
  int jobs = 4;
  int perHost = 4;
  std::optional<int> retries;
  double rate = 0;
  std::optional<std::string> addressFile;
  std::optional<std::string> pagesDirectory;
  std::optional<std::string> journal;
  std::optional<std::string> junit;
  std::optional<std::string> markdown;
  long long maxAge = 24 * 3600;  // seconds
  std::vector<std::string> addresses;
  std::optional<std::string> markersFile;
  bool printMarkers = false;
  std::vector<std::string> suggestFrom;  // --suggest-markers GOOD_DIR NEW_DIR
  bool updateMarkers = false;
  std::optional<std::string> verifyMarkers;  // --verify-markers FILE
  HopMarkerTable markers = kHopMarkers;      // --markers FILE's, once read
  // Checked as a catalogue (records, a summary, retries by default): several
  // addresses, or an option the table marks, even with one address.
  bool catalogue = false;
};

// Fills `options` from the arguments, the program's name first; returns the
// usage error to report (exit 2), empty when there is none.
std::string ParseResolveArguments(const std::vector<std::string>& args, ResolveOptions& options);

// The usage lines, printed first by --help and after a usage error.
const char* ResolveUsage();
// What --help prints after the usage lines: the options by group, a line
// each within 80 columns, and two examples. With `all` (--help all, which
// the manual page is made from): each option in full, wrapped to 79
// columns, and what holds whatever the options.
std::string ResolveHelp(bool all = false);

// A part of the docs made from the table, by name: a group's option table
// ("resolve", "catalogue", "daily", "markers", "information"), every
// group's ("all"), or the sentence saying when one address is checked as a
// catalogue ("catalogue-rule"); nullopt for any other name.
std::optional<std::string> ResolveOptionsMarkdown(std::string_view name);

}  // namespace lichuan
