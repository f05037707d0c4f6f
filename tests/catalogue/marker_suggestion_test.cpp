/*
 * These tests check how SuggestMarkers compares an archive from a run that resolved with one from
 * a run after the site changed, hop by hop, against an old marker table. It reports what still
 * cuts, proposes new markers where they fail, and writes a proposed table. Sound builds one
 * address's three-hop chain of pages, links and fetch addresses. The fixture's Archive lays such
 * chains out in a per-process temporary directory as pages plus an index.tsv. Each test reads back
 * the report lines, the exit status and the table, including refusals to read links, FIFOs and
 * oversized files.
 */
#include "catalogue/marker_suggestion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "web/built_in_markers.h"

namespace lichuan {
namespace {

namespace fs = std::filesystem;

// One start and end pair per hop, each cutting the link out of the matching HopN page below. Hop
// 2's start holds the xzdz_6 class that Sound's default item carries, so another item class leaves
// it uncut.
const MarkerTable kOld(HopMarkerTable{{{"<td><a href=\"", "\"><img"},
                                       {"<li class=\"xzdz_6\"><a href=\"", "\" id=\"downfile\""},
                                       {"delayURL(\"", "\");"}}});
// When the tests propose: 2026-12-14T00:00:00Z.
constexpr std::time_t kNow = 1797206400;
// This site is copied into the proposed table's site line.
const std::string kSite = "www.site.example";

// The link stands between kOld's hop 1 start and end markers.
std::string Hop1(const std::string& link) { return "<p>x</p><td><a href=\"" + link + "\"><img src=x>"; }
// A mirror item comes first, so a marker has to reach past it. `item` decides whether kOld's hop 2
// start still matches.
std::string Hop2(const std::string& item, const std::string& link) {
  return "<li class=\"xzdz_1\"><a href=\"/m/1\">m</a></li>" + item + "<a href=\"" + link +
         "\" id=\"downfile\">";
}
// The call carries the link inside hop 3's delayURL markers.
std::string Hop3(const std::string& call) { return "<script>\r\n" + call + "\r\n</script>"; }

// One address's three pages in an archive, and what the run cut from them.
struct Chain {
  // Index i holds hop i+1's page.
  std::string pages[3];
  // The link the run cut from the page at the same index.
  std::string links[3];
  // The address each hop's page was fetched from. The first also names the whole chain in the
  // index's address column.
  std::string hopAddresses[3];
};

// The id is n times 7919, so n = 2 gives 15838 and every n gets links of its own. Each hop after
// the first is fetched from the previous hop's link on site.example.
Chain Sound(int n, const std::string& item = "<li class=\"xzdz_6\">") {
  const std::string id = std::to_string(n * 7919);
  Chain chain;
  chain.links[0] = "/soft/" + id + ".html";
  chain.links[1] = "/dl/" + id + ".html";
  chain.links[2] = "http://files.example/" + id + ".zip";
  chain.pages[0] = Hop1(chain.links[0]);
  chain.pages[1] = Hop2(item, chain.links[1]);
  chain.pages[2] = Hop3("delayURL(\"" + chain.links[2] + "\");");
  chain.hopAddresses[0] = "http://site.example/down_" + id + ".html";
  chain.hopAddresses[1] = "http://site.example" + chain.links[0];
  chain.hopAddresses[2] = "http://site.example" + chain.links[1];
  return chain;
}

class MarkerSuggestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at once apart, and the removal clears what an
    // earlier run left behind.
    root = fs::temp_directory_path() / ("marker-suggestion-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // An archive of `chains` as --write-pages writes it; `failedHop` (1 to 3)
  // leaves that hop of every chain without a link, as a failed run does.
  std::string Archive(const std::string& name, const std::vector<Chain>& chains, int failedHop = 0,
                      const std::string& lineEnd = "\n", const std::string& bom = "") {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    std::ofstream index(dir / "index.tsv", std::ios::binary);
    // The byte-order mark and line ending let a case imitate an index edited by hand.
    index << bom << "file\tnumber\taddress\thop\thop address\tstatus\thop outcome" << lineEnd;
    for (size_t i = 0; i < chains.size(); ++i) {
      const Chain& chain = chains[i];
      for (int hop = 1; hop <= 3; ++hop) {
        char file[64];
        // For example, chain 0's second hop is 000001-hop2.html.
        std::snprintf(file, sizeof file, "%06zu-hop%d.html", i + 1, hop);
        std::ofstream(dir / file, std::ios::binary) << chain.pages[hop - 1];
        // The failed hop itself is still written and indexed, with a reason in place of a link.
        const bool failed = failedHop != 0 && hop >= failedHop;
        index << file << '\t' << i + 1 << '\t' << chain.hopAddresses[0] << '\t' << hop << '\t'
              << chain.hopAddresses[hop - 1] << "\t200\t"
              << (failed ? "start marker missing" : "link " + chain.links[hop - 1]) << lineEnd;
        // No later hop is written, as a run stops at the hop that failed.
        if (failed) break;
      }
    }
    return dir.string();
  }

  fs::path root;
};

TEST_F(MarkerSuggestionTest, ProposesWhatHoldsAndSaysWhatItCannotLearn) {
  std::vector<Chain> good, renamed, lengthened, copyBox;
  for (int n = 1; n <= 4; ++n) {
    good.push_back(Sound(n));
    renamed.push_back(Sound(n, "<li class=\"dz_fast\">"));
    Chain longer = Sound(n);
    // The query string makes the old markers cut a link longer than the one the good run cut.
    longer.pages[2] = Hop3("delayURL(\"" + longer.links[2] + "?key=9f2c\");");
    lengthened.push_back(longer);
    // The link stands in a copy box before the item too: the old markers
    // still cut it right.
    Chain copy = Sound(n);
    copy.pages[1] = "<input value=\"" + copy.links[1] + "\">" + copy.pages[1];
    copyBox.push_back(copy);
  }
  // Every case compares against this one archive of the sound chains.
  const std::string goodDir = Archive("good", good);
  struct Case {
    const char* what;
    std::string good, changed;
    int status;
    std::vector<std::string> reportLines;
  } cases[] = {
      {"a renamed class",
       goodDir,
       Archive("renamed", renamed, 2),
       0,
       {"hop 1: the markers still cut all 4 example pages: kept",
        "hop 2: the markers cut 0 of 4 example pages; the proposal cuts 4 of 4",
        "  held out: learnt from 2 pages, it cut 2 of the 2 others",
        "hop 3: the new run reached no page of this hop (4 addresses): once the hops before it cut, run the "
        "catalogue again with --markers and --write-pages and suggest from those pages"}},
      {"a lengthened link",
       goodDir,
       Archive("lengthened", lengthened, 3),
       1,
       {"hop 3: link changed, not only the template, not used: 4 (http://site.example/down_7919.html, "
        "http://site.example/down_15838.html, http://site.example/down_23757.html, "
        "http://site.example/down_31676.html)",
        "hop 3: no example page: the markers are kept, nothing is proposed"}},
      {"the link also earlier on the page",
       goodDir,
       Archive("copy", copyBox),
       0,
       {"hop 2: the markers still cut all 4 example pages: kept"}},
      {"the arguments swapped",
       Archive("failed", renamed, 2),
       goodDir,
       1,
       {"nothing to learn from: no address of " + (root / "failed").string() +
        " resolved: GOOD_DIR comes first, the archive of a run that resolved"}},
      {"no address shared",
       goodDir,
       Archive("other", {Sound(11), Sound(12)}, 2),
       1,
       {"nothing to learn from: the archives share no address that resolved in " + goodDir}},
      {"an empty archive",
       goodDir,
       Archive("empty", {}),
       1,
       {"nothing to learn from: " + (root / "empty").string() + " holds no page"}},
      {"an index edited by hand, CR LF and a byte-order mark",
       goodDir,
       Archive("crlf", renamed, 2, "\r\n", "\xEF\xBB\xBF"),
       0,
       {"hop 2: the markers cut 0 of 4 example pages; the proposal cuts 4 of 4"}},
  };
  // Wrapping both the report and the line in newlines makes each expected line match a whole
  // report line only.
  for (const Case& c : cases) {
    const MarkerSuggestion suggestion = SuggestMarkers(c.good, c.changed, kOld, kSite, kNow);
    EXPECT_EQ(suggestion.status, c.status) << c.what << "\n" << suggestion.report;
    for (const std::string& line : c.reportLines)
      EXPECT_NE(("\n" + suggestion.report).find("\n" + line + "\n"), std::string::npos)
          << c.what << ": " << line << "\nin\n"
          << suggestion.report;
  }
  // The renamed class breaks hop 2, so its row should carry the learnt markers, start and end
  // separated by tabs after the hop number.
  const MarkerSuggestion renamedTable =
      SuggestMarkers(goodDir, (root / "renamed").string(), kOld, kSite, kNow);
  EXPECT_NE(renamedTable.table.find("2\t<li class=\"dz_fast\"><a href=\"\t\" id=\"downfile\">\n"),
            std::string::npos)
      << renamedTable.table;
  // Ready to sign: the version after the one in use (the built-in table's
  // when it names none), thirty days to live, the build's site.
  EXPECT_EQ(renamedTable.table.substr(0, renamedTable.table.find("\n1\t") + 1),
            "version\t" + std::to_string(kBuiltInMarkersVersion + 1) +
                "\nexpires\t2027-01-13T00:00:00Z\nsite\twww.site.example\n");
  // With version 7 in the table in use, the proposal must be version 8, not the built-in table's
  // successor.
  MarkerTable kept = kOld;
  kept.fields.version = 7;
  EXPECT_EQ(SuggestMarkers(goodDir, (root / "renamed").string(), kept, kSite, kNow).table.substr(0, 10),
            "version\t8\n");
}

// A comment on each hop 2 page still holds kOld's old item, so the old markers cut /dl/old.html.
// The real item's class has changed, so hop 3's page was fetched from that stale address rather
// than from the link the page should have given.
TEST_F(MarkerSuggestionTest, PagesReachedThroughAnotherAddressAreNotReached) {
  std::vector<Chain> good, wrong;
  for (int n = 1; n <= 3; ++n) {
    good.push_back(Sound(n));
    // Hop 2's markers cut a stale link: hop 3's page came from elsewhere.
    Chain stale = Sound(n, "<li class=\"xzdz_6 on\">");
    stale.pages[1] =
        "<!-- <li class=\"xzdz_6\"><a href=\"/dl/old.html\" id=\"downfile\"> -->" + stale.pages[1];
    stale.hopAddresses[2] = "http://site.example/dl/old.html";
    wrong.push_back(stale);
  }
  const MarkerSuggestion suggestion =
      SuggestMarkers(Archive("good", good), Archive("wrong", wrong), kOld, kSite, kNow);
  // The old markers are counted as cutting none of the pages, since what they cut is not the link
  // the good run found.
  EXPECT_NE(suggestion.report.find("hop 2: the markers cut 0 of 3 example pages; the proposal cuts 3 of 3"),
            std::string::npos)
      << suggestion.report;
  EXPECT_NE(suggestion.report.find("hop 3: the new run reached no page of this hop (3 addresses)"),
            std::string::npos)
      << suggestion.report;
  // Hop 3's pages came from another address, so they are not compared as a changed link.
  EXPECT_EQ(suggestion.report.find("link changed"), std::string::npos) << suggestion.report;
}

// Each case plants one unreadable file in the changed archive. The report is then a single line
// naming it, with status 2.
TEST_F(MarkerSuggestionTest, ReadsOnlyTheArchivesOwnRegularFiles) {
  std::vector<Chain> good, renamed;
  for (int n = 1; n <= 2; ++n) good.push_back(Sound(n)), renamed.push_back(Sound(n, "<li class=\"dz\">"));
  const std::string goodDir = Archive("good", good);
  const fs::path changed = Archive("renamed", renamed, 2);
  const fs::path page = changed / "000001-hop2.html";
  struct Case {
    const char* what;
    std::function<void()> plant;
    fs::path named;  // the file the report names
    std::string why;
  } cases[] = {
      {"a link to a file outside", [&] { fs::remove(page), fs::create_symlink("/etc/passwd", page); }, page,
       "a symbolic link, not followed"},
      // A FIFO would hang a reader that opened it to wait for a writer.
      {"a FIFO", [&] { fs::remove(page), mkfifo(page.c_str(), 0600); }, page, "not a regular file"},
      {"an index linked to a device",
       [&] { fs::remove(changed / "index.tsv"), fs::create_symlink("/dev/zero", changed / "index.tsv"); },
       changed / "index.tsv", "a symbolic link, not followed"},
      {"an index too large",
       [&] {
         // A sparse file one byte over 256 MiB takes no real disk space.
         fs::remove(changed / "index.tsv");
         std::ofstream(changed / "index.tsv").close();
         fs::resize_file(changed / "index.tsv", (size_t{256} << 20) + 1);
       },
       changed / "index.tsv", "larger than 268435456 bytes"},
  };
  for (const Case& c : cases) {
    // Earlier plants change the archive, so it is rebuilt before each case.
    fs::remove_all(changed);
    Archive("renamed", renamed, 2);
    c.plant();
    const MarkerSuggestion suggestion = SuggestMarkers(goodDir, changed.string(), kOld, kSite, kNow);
    EXPECT_EQ(suggestion.status, 2) << c.what;
    EXPECT_EQ(suggestion.report, c.named.string() + ": cannot read: " + c.why + "\n") << c.what;
  }
}

}  // namespace
}  // namespace lichuan
