/*
 * Tests that InduceMarkers, given example pages and where the link sits in each, proposes the
 * longest start and end text the pages share around the link. The proposal is capped in length,
 * never begins inside a two-byte character, and lists the pages it fails to cut. A final test
 * checks which cut texts WhyNotALink accepts as links at each hop. Examples turns plain pages into
 * MarkerExample records, and each test reads fields of the InducedMarkers it gets back.
 */
#include "tools/resolve/marker_induction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cp936_text.h"
#include "web/link_shape.h"

namespace lichuan {
namespace {

using test_support::Cp936FromUtf8;

// A page's text and the link it holds; the link must occur in the text for the example to point at
// it.
struct Page {
  std::string text;
  std::string link;
};

// The link's offset is its first occurrence in the text, so a page that shows the same link text
// earlier would be described at that earlier spot.
std::vector<MarkerExample> Examples(const std::vector<Page>& pages) {
  std::vector<MarkerExample> examples;
  for (const Page& page : pages)
    examples.push_back({"page", page.text, page.link, page.text.find(page.link)});
  return examples;
}

TEST(MarkerInduction, TakesTheLongestTextTheExamplesShareAroundTheLink) {
  const std::vector<Page> pages = {
      {"<p>one</p><li class=\"dz\"><a href=\"/a/1.html\" id=\"go\">1 MB</li>", "/a/1.html"},
      {"<p>three</p><li class=\"dz\"><a href=\"/a/22.html\" id=\"go\">5 MB</li>", "/a/22.html"},
  };
  const InducedMarkers induced = InduceMarkers(Examples(pages));
  // Up to the bytes that differ: "e" of "one" and "three" are the same.
  EXPECT_EQ(induced.start, "e</p><li class=\"dz\"><a href=\"");
  // The end stops after `">` because the next bytes differ: "1 MB" against "5 MB".
  EXPECT_EQ(induced.end, "\" id=\"go\">");
  EXPECT_TRUE(induced.misses.empty());
}

// A single example shares all of its 300 filler bytes on each side, so only the cap limits the
// proposal.
TEST(MarkerInduction, StopsAtTheCapAndAtCharactersCutInTwo) {
  const std::string filler(300, 'x');
  const std::vector<Page> single = {{filler + "<a href=\"/f\">" + filler, "/f"}};
  const InducedMarkers capped = InduceMarkers(Examples(single));
  EXPECT_EQ(capped.start.size(), kMaxProposedMarkerBytes);
  EXPECT_EQ(capped.end.size(), kMaxProposedMarkerBytes);

  // "载" and "仑" in CP936 share their second byte: a marker taking that byte
  // alone would start inside a character, where the resolver never finds it.
  const std::string zai = Cp936FromUtf8("载"), zhan = Cp936FromUtf8("仑");
  // Guards the premise: if the conversion gave different last bytes, the check below would prove
  // nothing.
  ASSERT_EQ(zai.back(), zhan.back());
  const std::vector<Page> pages = {{"<b>" + zai + "<a href=\"/1\">", "/1"},
                                   {"<i>" + zhan + "<a href=\"/2\">", "/2"}};
  const InducedMarkers induced = InduceMarkers(Examples(pages));
  EXPECT_EQ(induced.start, "<a href=\"");
  EXPECT_TRUE(induced.misses.empty());
  // The same with a second byte that is an ASCII letter: "A" alone would
  // convert, but the resolver never finds it inside its character.
  const std::vector<Page> letters = {{"<b>\x81\x41<a href=\"/1\">", "/1"},
                                     {"<i>\x82\x41<a href=\"/2\">", "/2"}};
  const InducedMarkers afterLetters = InduceMarkers(Examples(letters));
  EXPECT_EQ(afterLetters.start, "<a href=\"");
  EXPECT_TRUE(afterLetters.misses.empty());
}

// `">` first appears at byte 12, closing `class="m"`, well before the link. On the first page the
// wanted spot is byte 47, after `class="fast`, so both pages are misses.
TEST(MarkerInduction, SaysWhichPagesTheProposalDoesNotCut) {
  // Only `"><a href="` is shared, and it occurs earlier on both pages.
  const std::vector<Page> pages = {
      {"<li class=\"m\"><a href=\"/m\">m</a><li class=\"fast\"><a href=\"/1\" id=\"d\">", "/1"},
      {"<li class=\"m\"><a href=\"/m\">m</a><li class=\"gaosu_dl\"><a href=\"/2\" id=\"d\">", "/2"},
  };
  const InducedMarkers induced = InduceMarkers(Examples(pages));
  EXPECT_EQ(induced.start, "\"><a href=\"");
  ASSERT_EQ(induced.misses.size(), 2u);
  EXPECT_EQ(induced.misses[0].second,
            "the start marker is found first at byte 12, not at byte 47 right before the link");
  // With a value that holds the end marker, the cut stops short.
  const std::vector<Page> short_cut = {{"<a href=\"/x\"y\"z", "/x\"y"}, {"<a href=\"/w\"v\"z", "/w\"v"}};
  const InducedMarkers cut = InduceMarkers(Examples(short_cut));
  EXPECT_EQ(cut.end, "\"z");
  EXPECT_TRUE(cut.misses.empty());
  EXPECT_TRUE(CutsExample({cut.start, cut.end}, Examples(short_cut)[0]));
}

// An empty reason means the cut is a link. Hops 1 and 2 take a site path starting with "/" or an
// http(s) URL, with no quote, "<" or space, and at most kMaxSitePathBytes. Hop 3 takes only
// absolute URLs, ftp and spaces included.
TEST(LinkShape, TellsLinksFromWhatAMarkerMatchedInTheWrongPlace) {
  struct Case {
    int hop;
    std::string cut;
    bool link;
  } cases[] = {
      {1, "/soft/10894615.html", true},
      {2, "/dl/" + Cp936FromUtf8("下载") + ".html?id=1&x=%20", true},
      {1, "http://www.site.example/soft/1.html", true},
      {2, "HTTPS://www.site.example:8443/", true},
      {1, "soft/1.html", false},
      {1, "/soft/1 .html", false},
      {2, "/a\"b", false},
      {2, "/a'b", false},
      {2, "/a<b", false},
      {2, "#top\" title=\"x\">top</a>", false},
      {1, "/" + std::string(kMaxSitePathBytes - 1, 'a'), true},
      {1, "/" + std::string(kMaxSitePathBytes, 'a'), false},
      {1, "http://host/a b", false},
      {1, "ftp://host/a", false},
      {3, "http://127.0.0.1:8080/files/a.zip", true},
      {3, "https://[2001:db8::1]/a.zip", true},
      {3, "ftp://user:pw@files.example/a.zip", true},
      {3, "http://files.example/" + Cp936FromUtf8("文件") + " 1.zip", true},
      {3, "http://files.example", false},
      {3, "http://files example/a.zip", false},
      {3, "http://\"files\"/a.zip", false},
      {3, "http://files.example:80a/a.zip", false},
      {3, "javascript:go()", false},
      {3, "/files/a.zip", false},
  };
  for (const Case& c : cases) {
    const std::string why = WhyNotALink(c.hop, c.cut);
    // On a failure, the message shows the hop, the cut and the reason given.
    EXPECT_EQ(why.empty(), c.link) << c.hop << " " << c.cut << ": " << why;
  }
  const std::string longCut = "<td>" + std::string(100, 'x');
  // The 104-byte cut is shown as its first 80 bytes, "<td>" and 76 "x", followed by an ellipsis.
  EXPECT_EQ(WhyNotALink(2, longCut), "cut text is not a link: <td>" + std::string(76, 'x') + "\u2026");
}

}  // namespace
}  // namespace lichuan
