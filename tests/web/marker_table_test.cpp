/*
 * Tests the hop-marker table text format. ParseMarkerTable reads hop lines of start and end
 * markers, plus optional version, expires and site lines. On failure it fills a MarkerTableProblem
 * with the line and reason. FormatMarkerTable writes a table back in one fixed order. The
 * repository's marker file, read at run time, is compared with the compiled kHopMarkers and
 * BuiltInMarkerTable so the two cannot drift apart. Other cases cover escapes, comments, a
 * byte-order mark, CP936 conversion, the {IMAGE_HOST} placeholder and each refusal reason.
 */
#include "web/marker_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "demo/cp936_text.h"
#include "web/built_in_markers.h"

namespace lichuan {
namespace {

// The file is read in binary so CR LF endings and non-ASCII markers reach the parser unchanged. A
// file that cannot be opened yields an empty string, which the parser refuses for lacking hop 1.
std::string RepositoryTable() {
  std::ifstream file(LICHUAN_HOP_MARKERS_FILE, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// All three hops' start and end markers are compared, and failures are reported with the hop
// numbered from 1, as the file writes it.
void ExpectSameTable(const HopMarkerTable& expected, const HopMarkerTable& actual) {
  for (size_t hop = 0; hop < 3; ++hop) {
    EXPECT_EQ(expected[hop].start, actual[hop].start) << "hop " << hop + 1;
    EXPECT_EQ(expected[hop].end, actual[hop].end) << "hop " << hop + 1;
  }
}

// The file in the repository and the table compiled from it cannot drift:
// read at run time, it gives the compiled table, byte for byte.
TEST(MarkerTable, TheRepositoryFileIsTheCompiledTable) {
  MarkerTableProblem problem;
  const std::optional<MarkerTable> table = ParseMarkerTable(RepositoryTable(), problem);
  ASSERT_TRUE(table) << problem.line << ": " << problem.reason;
  // The run-time parse must reproduce the compiled markers exactly, with the image host filled in
  // the same way.
  ExpectSameTable(kHopMarkers, table->View());
  // The hop 1 end marker must contain SiteImageHost, which shows the placeholder in the file was
  // replaced on reading.
  EXPECT_NE(kHopMarkers[0].end.find(SiteImageHost), std::string_view::npos);
  // The version, expires and site lines must match as well, not just the markers.
  EXPECT_EQ(table->fields.version, kBuiltInMarkersVersion);
  const MarkerTable builtIn = BuiltInMarkerTable();
  EXPECT_EQ(builtIn.fields.version, table->fields.version);
  EXPECT_EQ(builtIn.fields.expires, table->fields.expires);
  EXPECT_EQ(builtIn.fields.expiresAt, table->fields.expiresAt);
  EXPECT_EQ(builtIn.fields.site, table->fields.site);
}

// A published table's own lines: read, and written back first, in one order.
TEST(MarkerTable, VersionExpiresAndSite) {
  MarkerTableProblem problem;
  // Hop lines are interleaved with the version, expires and site lines to show their order in the
  // file does not matter. The version is the largest one accepted.
  const std::optional<MarkerTable> table = ParseMarkerTable(
      "site\twww.lichuan.example\n1\ta\tb\nexpires\t2027-01-13T00:00:00Z\n2\tc\td\n"
      "version\t2147483647\n3\te\tf\n",
      problem);
  ASSERT_TRUE(table) << problem.line << ": " << problem.reason;
  EXPECT_EQ(table->fields.version, 2147483647);
  EXPECT_EQ(table->fields.site, "www.lichuan.example");
  EXPECT_EQ(table->fields.expiresAt, 1799798400);
  // Whatever order the lines are read in, writing puts version, expires and site first, then hops
  // 1, 2 and 3.
  EXPECT_EQ(FormatMarkerTable(*table),
            "version\t2147483647\nexpires\t2027-01-13T00:00:00Z\nsite\twww.lichuan.example\n"
            "1\ta\tb\n2\tc\td\n3\te\tf\n");
}

// What --print-markers writes, with the placeholder put back, is the file's
// table lines; read again, it is the same table.
TEST(MarkerTable, PrintedTableReadsBackAndMatchesTheFile) {
  std::string tableLines;
  std::istringstream file(RepositoryTable());
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') tableLines += line + "\n";
  // Passing true writes {IMAGE_HOST} back in place of the image host, so the output equals the
  // file's own lines byte for byte.
  EXPECT_EQ(tableLines, FormatMarkerTable(BuiltInMarkerTable(), true));
  MarkerTableProblem problem;
  // The compiled markers formatted with no fields must parse back to the same markers.
  const std::optional<MarkerTable> again = ParseMarkerTable(FormatMarkerTable(kHopMarkers), problem);
  ASSERT_TRUE(again) << problem.reason;
  ExpectSameTable(kHopMarkers, again->View());
}

TEST(MarkerTable, EscapesCommentsAndCharactersBeyondAscii) {
  // The file begins with a UTF-8 byte-order mark and a comment, uses CR LF on some lines, lists
  // the hops out of order and ends without a newline, and all of this must be accepted. A doubled
  // backslash reads as one backslash. \t, \r and \n read as tab, CR and LF.
  const std::string file =
      "\xEF\xBB\xBF# a comment\r\n\r\n"
      "3\tdelayURL(\\\\\"\t\\\\x\\t\\r\\n\r\n"
      "1\t<a title=\"迅雷下载\" href=\"\t\"><img src=\"http://{IMAGE_HOST}/\n"
      "2\ta\tb";
  MarkerTableProblem problem;
  const std::optional<MarkerTable> table = ParseMarkerTable(file, problem);
  ASSERT_TRUE(table) << problem.line << ": " << problem.reason;
  const HopMarkerTable view = table->View();
  // Markers are held in CP936, converted from the file's UTF-8.
  EXPECT_EQ(view[0].start, demo::Cp936FromUtf8("<a title=\"迅雷下载\" href=\""));
  EXPECT_EQ(view[0].end, "\"><img src=\"http://" + std::string(SiteImageHost) + "/");
  EXPECT_EQ(view[1].end, "b");
  // The file text here is a doubled backslash and then a quote, which reads as one backslash and a
  // quote.
  EXPECT_EQ(view[2].start, "delayURL(\\\"");
  EXPECT_EQ(view[2].end, "\\x\t\r\n");
  // Formatting with the placeholder restored writes UTF-8 again, re-escapes backslash, tab, CR and
  // LF, and puts the hops in order 1 to 3.
  EXPECT_EQ(FormatMarkerTable(view, true),
            "1\t<a title=\"迅雷下载\" href=\"\t\"><img src=\"http://{IMAGE_HOST}/\n"
            "2\ta\tb\n"
            "3\tdelayURL(\\\\\"\t\\\\x\\t\\r\\n\n");
}

// Each bad file must give nullopt, the line of the problem and the exact reason. The line is 0
// when the fault is with the whole file, such as a missing hop. A duplicate is reported on its
// second line, with the first line named. Control bytes are refused even in a comment line. A
// leading space spoils the hop number. A version with a leading zero is refused. expires must be a
// real date in UTC with a "T" separator.
TEST(MarkerTable, RefusesWhatCannotBeUsedNamingTheLine) {
  const std::string good = "1\ta\tb\n2\tc\td\n3\te\tf\n";
  struct Case {
    std::string file;
    int line;
    std::string reason;
  } cases[] = {
      {"1\ta\tb\n2\tc\td\n", 0, "no line for hop 3"},
      {"", 0, "no line for hop 1"},
      {"1\ta\tb\n2\tc d\n3\te\tf\n", 2, "not HOP<TAB>START<TAB>END"},
      {"1\ta\tb\n2\tc\td\te\n3\te\tf\n", 2, "more than three fields (a tab inside a marker is written \\t)"},
      {good + "2\tc\td\n", 4, "hop 2 is given twice (first on line 2)"},
      {"4\ta\tb\n" + good, 1, "the hop is not 1, 2 or 3"},
      {" 1\ta\tb\n" + good, 1, "the hop is not 1, 2 or 3"},
      {"1\t\tb\n2\tc\td\n3\te\tf\n", 1, "the start marker is empty"},
      {"1\ta\tb\n2\tc\t\n3\te\tf\n", 2, "the end marker is empty"},
      {"1\ta\\q\tb\n2\tc\td\n3\te\tf\n", 1,
       "the start marker has a backslash followed by none of t, r, n or a backslash"},
      {"1\ta\tb\\\n2\tc\td\n3\te\tf\n", 1,
       "the end marker has a backslash followed by none of t, r, n or a backslash"},
      {"1\ta\tb\n2\tc\xFF\td\n3\te\tf\n", 2,
       "the start marker is not UTF-8 or holds a character CP936 cannot hold"},
      {"1\ta\tb\n2\tc\td\n3\te\t\xF0\x9F\x98\x80\n", 3,
       "the end marker is not UTF-8 or holds a character CP936 cannot hold"},
      {"1\t" + std::string(kMaxMarkerBytes + 1, 'a') + "\tb\n2\tc\td\n3\te\tf\n", 1,
       "the start marker is longer than 4096 bytes"},
      {"1\ta\tb\n2\tc" + std::string(1, '\0') + "d\td\n3\te\tf\n", 2,
       "holds the control byte 0x00 (a marker's tab, CR and LF are written \\t, \\r and \\n)"},
      {"1\ta\tb\n2\tc\td\n3\te\x1b[2J\tf\n", 3,
       "holds the control byte 0x1b (a marker's tab, CR and LF are written \\t, \\r and \\n)"},
      {"# a comment \x07\n1\ta\tb\n2\tc\td\n3\te\tf\n", 1,
       "holds the control byte 0x07 (a marker's tab, CR and LF are written \\t, \\r and \\n)"},
      {"1\ta\rb\tb\n2\tc\td\n3\te\tf\n", 1,
       "holds the control byte 0x0d (a marker's tab, CR and LF are written \\t, \\r and \\n)"},
      {"version\t0\n" + good, 1, "the version is not a whole number from 1 to 2147483647"},
      {"version\t2147483648\n" + good, 1, "the version is not a whole number from 1 to 2147483647"},
      {"version\t07\n" + good, 1, "the version is not a whole number from 1 to 2147483647"},
      {"version\t-1\n" + good, 1, "the version is not a whole number from 1 to 2147483647"},
      {"version\t3\n" + good + "version\t4\n", 5, "version is given twice (first on line 1)"},
      {"version\n" + good, 1, "not version<TAB>VALUE"},
      {"site\ta\tb\n" + good, 1, "not site<TAB>VALUE"},
      {"site\ta b\n" + good, 1, "the site is not a host (a name or address, with a port when it has one)"},
      {"expires\t2027-02-29T00:00:00Z\n" + good, 1,
       "expires is not a time written as 2027-01-13T00:00:00Z (RFC 3339, UTC)"},
      {"expires\t2027-01-13T00:00:00+08:00\n" + good, 1,
       "expires is not a time written as 2027-01-13T00:00:00Z (RFC 3339, UTC)"},
      {"expires\t2027-01-13 00:00:00Z\n" + good, 1,
       "expires is not a time written as 2027-01-13T00:00:00Z (RFC 3339, UTC)"},
  };
  // A fresh MarkerTableProblem for each case keeps one case's line or reason from passing for
  // another's.
  for (const Case& c : cases) {
    MarkerTableProblem problem;
    EXPECT_FALSE(ParseMarkerTable(c.file, problem)) << c.file;
    EXPECT_EQ(problem.line, c.line) << c.file;
    EXPECT_EQ(problem.reason, c.reason) << c.file;
  }
}

}  // namespace
}  // namespace lichuan
