// lichuan-resolve's option table: the parser that walks it, the --help it
// prints (which help2man turns into the manual page), and the docs' tables
// made from it, which must be what README.md and docs/driver.md hold.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/option_values.h"
#include "text/concat.h"

namespace lichuan {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

struct ParseCase {
  std::vector<std::string> args;  // after the program's name
  std::string problem;            // the usage error, empty for none
  std::function<bool(const ResolveOptions&)> holds = nullptr;
};

TEST(ParseResolveArguments, TakesEachOptionAsTheTableSays) {
  using Info = ResolveOptions::Info;
  const std::vector<ParseCase> cases = {
      // Values, defaults, and the catalogue rule.
      {{"x"}, "", [](const ResolveOptions& o) { return !o.catalogue && o.jobs == 4 && !o.retries; }},
      {{"x", "y"}, "", [](const ResolveOptions& o) { return o.catalogue && o.addresses.size() == 2; }},
      {{"--json", "x"}, "", [](const ResolveOptions& o) { return o.catalogue && o.json; }},
      {{"--journal", "j", "x"}, "", [](const ResolveOptions& o) { return o.catalogue && o.journal == "j"; }},
      {{"--junit", "r.xml", "x"}, "", [](const ResolveOptions& o) { return o.catalogue; }},
      {{"--markdown", "r.md", "x"}, "", [](const ResolveOptions& o) { return o.catalogue; }},
      {{"-a", "-"}, "", [](const ResolveOptions& o) { return o.catalogue && o.addressFile == "-"; }},
      {{"--trace", "--quiet", "--write-pages", "d", "-j", "8", "--per-host", "2", "--rate", "0.5", "x"},
       "",
       [](const ResolveOptions& o) {
         return !o.catalogue && o.trace && o.quiet && o.pagesDirectory == "d" && o.jobs == 8 &&
                o.perHost == 2 && o.rate == 0.5;
       }},
      {{"--timeout", "0.0004", "x"},
       "",
       [](const ResolveOptions& o) { return o.fetch.timeout.count() == 1; }},
      {{"--retries", "0", "--max-age", "7d", "--journal", "j", "x"},
       "",
       [](const ResolveOptions& o) { return o.retries == 0 && o.maxAge == 7 * 24 * 3600; }},
      {{"--markers", "m.txt", "x"}, "", [](const ResolveOptions& o) { return o.markersFile == "m.txt"; }},
      {{"--suggest-markers", "good", "new"},
       "",
       [](const ResolveOptions& o) {
         return o.suggestFrom == std::vector<std::string>{"good", "new"};
       }},
      // "-" alone is an address, not an option.
      {{"-"}, "", [](const ResolveOptions& o) { return o.addresses == std::vector<std::string>{"-"}; }},
      // --help and --version end the command line: what follows is not read.
      {{"--help", "--bogus"}, "", [](const ResolveOptions& o) { return o.info == Info::kHelp; }},
      {{"--version"}, "", [](const ResolveOptions& o) { return o.info == Info::kVersion; }},
      // Usage errors, each with the message a script sees.
      {{}, "an ADDRESS is needed"},
      {{"--bogus", "x"}, "unknown option --bogus"},
      {{"x", "--help"}, ""},
      {{"--timeout"}, "--timeout needs a positive number of seconds"},
      {{"--timeout", "0", "x"}, "--timeout needs a positive number of seconds"},
      // A value that looks like an option is still the value.
      {{"--timeout", "--trace", "x"}, "--timeout needs a positive number of seconds"},
      {{"-j", "1025", "x"}, "-j needs a whole number from 1 to 1024"},
      {{"--per-host", "0", "x"}, "--per-host needs a whole number from 1 to 1024"},
      {{"--retries", "101", "x"}, "--retries needs a whole number from 0 to 100"},
      {{"--rate", "-1", "x"}, "--rate needs a positive number of requests a second"},
      {{"--max-age", "1w", "x"},
       "--max-age needs a number of seconds, or of minutes, hours or days (30m, 24h, 7d)"},
      // An option that means nothing alone.
      {{"--max-age", "1h", "x"}, "--max-age is used only with --journal"},
      {{"--max-age", "1h", "x", "y", "--json"}, "--max-age is used only with --journal"},
      {{"-a"}, "-a needs a FILE (- for standard input)"},
      {{"-a", "f", "-a", "g"}, "-a may be given once"},
      {{"--journal", "j", "--journal", "k", "x"},
       "",
       [](const ResolveOptions& o) { return o.journal == "k"; }},
      {{"--suggest-markers", "good"}, "--suggest-markers needs GOOD_DIR and NEW_DIR"},
      {{"--print-markers", "--suggest-markers", "a", "b"},
       "give --print-markers or --suggest-markers, not both"},
      {{"--print-markers", "x"}, "--print-markers and --suggest-markers take no ADDRESS"},
      {{"-a", "f", "x"}, "give ADDRESS arguments or -a FILE, not both"},
  };
  for (const ParseCase& c : cases) {
    std::vector<std::string> args{"lichuan-resolve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE("arguments:" + shown);
    ResolveOptions options;
    const std::string problem = ParseResolveArguments(args, options);
    EXPECT_EQ(problem, c.problem);
    if (c.holds) {
      EXPECT_TRUE(c.holds(options));
    }
  }
}

TEST(OptionValues, ReadsAnAge) {
  const struct {
    const char* text;
    std::optional<long long> seconds;
  } ages[] = {
      {"0", 0},       {"90", 90},         {"90s", 90},         {"30m", 1800},        {"24h", 86400},
      {"7d", 604800}, {"", std::nullopt}, {"h", std::nullopt}, {"1w", std::nullopt}, {"-1h", std::nullopt}};
  for (const auto& c : ages) EXPECT_EQ(ParseMaxAge(c.text), c.seconds) << c.text;
}

// help2man reads an indented line that starts with '-' as an option of its
// own, and the help is read in 80 columns: --help a line per option within
// them, --help all (the manual's) wrapped to them but for a single word.
TEST(ResolveHelp, StartsALineWithADashOnlyForAnOptionAndFitsTheWidth) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--help all" : "--help");
    const std::string help = ResolveHelp(all);
    size_t options = 0;
    for (const std::string& line : Lines(help)) {
      SCOPED_TRACE(line);
      const size_t text = line.find_first_not_of(' ');
      if (text != std::string::npos && line[text] == '-') {
        EXPECT_EQ(text, 2u) << "a line starting with '-' that is no option's";
        ++options;
        // The name an option line starts with is one the parser knows.
        ResolveOptions parsed;
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_EQ(ParseResolveArguments({"lichuan-resolve", name}, parsed).find("unknown option"),
                  std::string::npos);
      }
      if (!all) {
        EXPECT_LE(line.size(), 80u);
      }
      if (line.size() > 79) {
        EXPECT_EQ(line.find(' ', text), std::string::npos) << "a long line of several words";
      }
    }
    EXPECT_GE(options, 20u);
  }
  // The short help ends with two examples, and says where the rest is.
  EXPECT_NE(ResolveHelp().find("Examples:\n  lichuan-resolve '"), std::string::npos);
  ResolveOptions parsed;
  EXPECT_EQ(ParseResolveArguments({"lichuan-resolve", "--help"}, parsed), "");
  EXPECT_EQ(parsed.info, ResolveOptions::Info::kHelp);
  EXPECT_EQ(ParseResolveArguments({"lichuan-resolve", "--help", "all"}, parsed), "");
  EXPECT_EQ(parsed.info, ResolveOptions::Info::kHelpAll);
}

// --help and the docs list the same options.
TEST(ResolveHelp, ListsTheOptionsTheDocsList) {
  std::set<std::string> inDocs;
  for (const std::string& line : Lines(ResolveOptionsMarkdown("all").value()))
    if (line.starts_with("| `-")) inDocs.insert(line.substr(3, line.find_first_of(" `", 3) - 3));
  for (const bool all : {false, true}) {
    std::set<std::string> inHelp;
    for (const std::string& line : Lines(ResolveHelp(all)))
      if (line.starts_with("  -")) inHelp.insert(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_EQ(inHelp, inDocs) << (all ? "--help all" : "--help");
  }
}

// When one address is a catalogue is said where each such option is
// described, and once for all.
TEST(ResolveHelp, SaysWhenOneAddressIsACatalogue) {
  const std::string help = ResolveHelp(true);
  EXPECT_NE(
      help.find("With several addresses, or with -a, --json, --journal, --junit or --markdown\neven for one"),
      std::string::npos)
      << help;
  const std::string all = ResolveOptionsMarkdown("all").value();
  for (const char* option : {"| `-a FILE` |", "| `--json` |", "| `--journal FILE` |", "| `--junit FILE` |"}) {
    const size_t row = all.find(option);
    ASSERT_NE(row, std::string::npos) << option;
    EXPECT_NE(all.substr(row, all.find('\n', row) - row).find("checks a catalogue, even of one address"),
              std::string::npos)
        << option;
  }
}

constexpr const char* kBlockStart = "<!-- lichuan-resolve options: ";
constexpr const char* kBlockEnd = "<!-- end of lichuan-resolve options -->";

// Each of the file's blocks made anew from the table; the names found are
// added to `names`, problems (an unknown name, a block without its end) to
// `problems`.
std::string Regenerated(const std::string& text, std::set<std::string>& names,
                        std::vector<std::string>& problems) {
  std::string made;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    made += line + "\n";
    if (!line.starts_with(kBlockStart)) continue;
    const std::string name = line.substr(
        std::string(kBlockStart).size(),
        line.find_first_of(" ", std::string(kBlockStart).size()) - std::string(kBlockStart).size());
    names.insert(name);
    const std::optional<std::string> markdown = ResolveOptionsMarkdown(name);
    if (!markdown) problems.push_back("no such part of the options: " + name);
    bool ended = false;
    while (std::getline(stream, line))
      if (line == kBlockEnd) {
        ended = true;
        break;
      }
    if (!ended) problems.push_back("a block of " + name + " without its end line");
    made += Concat({"\n", markdown.value_or(""), "\n", kBlockEnd, "\n"});
  }
  return made;
}

// The docs' option tables are made from the program's table: they must be
// what it makes now. LICHUAN_UPDATE_DOCS=1 writes them anew instead.
TEST(ResolveOptionsMarkdown, IsWhatTheDocsHold) {
  struct Doc {
    const char* path;
    std::set<std::string> required;
  };
  const bool update = std::getenv("LICHUAN_UPDATE_DOCS") != nullptr;
  for (const Doc& doc :
       {Doc{"README.md", {"markers"}}, Doc{"docs/driver.md", {"catalogue-rule", "catalogue", "all"}}}) {
    SCOPED_TRACE(doc.path);
    const std::string path = std::string(LICHUAN_SOURCE_DIR) + "/" + doc.path;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    std::vector<std::string> problems;
    const std::string made = Regenerated(text, names, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    for (const std::string& name : doc.required) EXPECT_EQ(names.count(name), 1u) << "no block of " << name;
    if (update && made != text) {
      std::ofstream(path, std::ios::binary) << made;
      std::printf("wrote the option tables of %s anew\n", path.c_str());
      continue;
    }
    EXPECT_EQ(text, made) << doc.path
                          << "'s option tables are not what the program makes: write them anew with "
                             "LICHUAN_UPDATE_DOCS=1 ctest --test-dir build/linux -R lichuan_resolve_options";
  }
}

}  // namespace
}  // namespace lichuan
