#include "catalogue/marker_induction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "demo/cp936_text.h"

namespace lichuan {
namespace {

using demo::Cp936FromUtf8;

struct Page {
  std::string text;
  std::string link;
};

// The examples of `pages`, read back from memory as the suggestion reads
// them from the archive.
struct Examples {
  explicit Examples(std::vector<Page> pages) : pages(std::move(pages)) {
    for (const Page& page : this->pages)
      examples.push_back(MakeExample("page", page.text, page.link, *WholeLinkAt(page.text, page.link)));
  }
  InducedMarkers Induce() const {
    std::vector<size_t> all;
    for (size_t i = 0; i < pages.size(); ++i) all.push_back(i);
    return InduceMarkers(examples, all, Reader());
  }
  ExamplePageReader Reader() const {
    return [this](size_t i, std::string&) { return std::optional<std::string>(pages[i].text); };
  }
  std::vector<Page> pages;
  std::vector<MarkerExample> examples;
};

// A download-list page as a real site serves it: the day's ad, mirrors before
// the link, a "related" list after it whose first entry every page shares,
// and ids whose leading digits happen to be the same.
Page ListPage(const std::string& id, const std::string& item, const std::string& day = "20261214") {
  return {"<script>ad_show(\"top_" + day +
              "\");</script>\r\n<ul class=\"xzdz\">\r\n"
              "<li class=\"xzdz_1\"><a href=\"/mirror/1\">m1</a></li>\r\n" +
              item + "<a href=\"/dl/" + id +
              ".html\" id=\"downfile\" target=\"_blank\">fast</a></li>\r\n</ul>\r\n"
              "<ul class=\"related\"><li><a href=\"/dl/31990.html\">hot</a><span>" +
              day + "</span></li>\r\n",
          "/dl/" + id + ".html"};
}

TEST(MarkerInduction, TakesTheShortestTextThatFindsTheLinkOutToItsElementsEdge) {
  struct Case {
    const char* what;
    std::vector<Page> pages;
    std::string start, end;
  } cases[] = {
      {"the shared ad, list and leading digits stay out",
       {ListPage("31204", "<li class=\"dz_fast\">"), ListPage("31877", "<li class=\"dz_fast\">"),
        ListPage("31050", "<li class=\"dz_fast\">")},
       "<li class=\"dz_fast\"><a href=\"",
       "\" id=\"downfile\" target=\"_blank\">"},
      {"a digit of the template is kept, whole",
       {ListPage("31204", "<li class=\"xzdz_6\">"), ListPage("562031", "<li class=\"xzdz_6\">")},
       "<li class=\"xzdz_6\"><a href=\"",
       "\" id=\"downfile\" target=\"_blank\">"},
      {"a script call ends at its semicolon, a line's start bounds the start marker",
       {{"var ad = \"http://ads/1.js\";\r\ndelayURL(\"http://f/1.zip\");\r\n", "http://f/1.zip"},
        {"var ad = \"http://ads/1.js\";\r\ndelayURL(\"http://f/22.zip\");\r\n", "http://f/22.zip"}},
       "delayURL(\"",
       "\");"},
      {"the link in a script variable, an ad's variable of the same ending before it",
       {{"var ad_url = \"http://ads/a.js\";\r\nvar downUrl = \"http://f/1.zip\";\r\n", "http://f/1.zip"},
        {"var ad_url = \"http://ads/b.js\";\r\nvar downUrl = \"http://f/2.zip\";\r\n", "http://f/2.zip"}},
       "var downUrl = \"",
       "\";"},
  };
  for (const Case& c : cases) {
    const InducedMarkers induced = Examples(c.pages).Induce();
    EXPECT_EQ(induced.start, c.start) << c.what << ": " << induced.why;
    EXPECT_EQ(induced.end, c.end) << c.what;
  }
}

TEST(MarkerInduction, NeverTakesInWhatVariesOrCannotBeWritten) {
  const std::string zai = Cp936FromUtf8("载"), zhan = Cp936FromUtf8("仑");
  ASSERT_EQ(zai.back(), zhan.back());
  struct Case {
    const char* what;
    std::vector<Page> pages;
  } cases[] = {
      // Only a date would tell the link's anchor from the one before it.
      {"a date",
       {{"<i>2026-12-14</i><a href=\"/x\">x</a><i>2026-12-14</i><a href=\"/1\">", "/1"},
        {"<i>2026-12-14</i><a href=\"/x\">x</a><i>2026-12-14</i><a href=\"/2\">", "/2"}}},
      {"an id",
       {{"<b id=\"p99999\"></b><a href=\"/x\">x</a><b id=\"p31204\"></b><a href=\"/1\">", "/1"},
        {"<b id=\"p99999\"></b><a href=\"/x\">x</a><b id=\"p31204\"></b><a href=\"/2\">", "/2"}}},
      {"a control byte",
       {{"<a href=\"/x\">x</a>\x01<a href=\"/1\">", "/1"},
        {"<a href=\"/x\">x</a>\x01<a href=\"/2\">", "/2"}}},
      // The byte the characters share would start a marker inside one.
      {"a character cut in two",
       {{"<a href=\"/x\">" + zai + "<a href=\"/1\">", "/1"},
        {"<a href=\"/x\">" + zhan + "<a href=\"/2\">", "/2"}}},
      {"more than the cap",
       {{std::string(300, 'x') + "<a href=\"/y\">" + std::string(300, 'x') + "<a href=\"/1\">", "/1"}}},
  };
  for (const Case& c : cases) {
    const InducedMarkers induced = Examples(c.pages).Induce();
    EXPECT_EQ(induced.start, "") << c.what;
    EXPECT_NE(induced.why, "") << c.what;
  }
}

TEST(MarkerInduction, TakesOnlyALinkThatStandsWhole) {
  struct Case {
    std::string page;
    std::optional<size_t> at;
  } cases[] = {
      {"<a href=\"/a.zip\">", 9},
      {"<a href=\"/a.zip?key=9f2c\">", std::nullopt},  // the site lengthened the link
      {"<a href=\"/a.zip5\">", std::nullopt},
      {"<a href=\"/a.zip#x\"><a href=\"/a.zip\">", 28},
      {"delayURL('/a.zip');", 10},
      {"/a.zip", 0},
      {"\x81/a.zip", std::nullopt},  // it begins inside a double-byte character
      {"\x81/x/a.zip", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeLinkAt(c.page, "/a.zip"), c.at) << c.page;
  // A crafted page of the link carried on without end costs a few linear
  // searches, not one per occurrence.
  const std::string link(4096, 'a');
  EXPECT_EQ(WholeLinkAt(std::string(8 << 20, 'a'), link), std::nullopt);
}

TEST(MarkerProposal, IsCheckedOnPagesHeldOutOfItsLearning) {
  // Pages 0 and 2 are learnt from, 1 and 3 held out: the class was renamed
  // two ways, so what the first half teach misses the second.
  const Examples disagree({ListPage("1", "<li class=\"dz_fast\">"), ListPage("2", "<li class=\"gaosu\">"),
                           ListPage("3", "<li class=\"dz_fast\">"), ListPage("4", "<li class=\"gaosu\">")});
  const MarkerProposal refused = ProposeMarkers(disagree.examples, disagree.Reader());
  EXPECT_EQ(refused.refused, "markers learnt from 2 pages cut 0 of the 2 pages held out");
  ASSERT_EQ(refused.heldOutMisses.size(), 2u);
  EXPECT_EQ(refused.heldOutMisses[0].why, "the start marker is not on the page");
  EXPECT_EQ(refused.markers.start, "");

  const Examples alike({ListPage("1", "<li class=\"dz_fast\">"), ListPage("22", "<li class=\"dz_fast\">"),
                        ListPage("333", "<li class=\"dz_fast\">")});
  const MarkerProposal proposal = ProposeMarkers(alike.examples, alike.Reader());
  EXPECT_EQ(proposal.refused, "");
  EXPECT_EQ(proposal.learntFrom, 2u);
  EXPECT_EQ(proposal.heldOut, 1u);
  EXPECT_EQ(proposal.markers.start, "<li class=\"dz_fast\"><a href=\"");
  EXPECT_TRUE(proposal.misses.empty());

  const Examples single({ListPage("1", "<li class=\"dz_fast\">")});
  EXPECT_EQ(ProposeMarkers(single.examples, single.Reader()).refused,
            "only 1 example page: none would be left to check a proposal on");
}

TEST(MarkerProposal, JudgesACutByTheTextItCuts) {
  // The link also stands earlier, in a copy box; markers that cut it there
  // still cut the right link.
  const std::string page = "<input value=\"/dl/1.html\"><li class=\"a\"><a href=\"/dl/1.html\" id=\"d\">";
  EXPECT_TRUE(CutsLink({"value=\"", "\""}, page, "/dl/1.html"));
  EXPECT_TRUE(CutsLink({"<li class=\"a\"><a href=\"", "\" id"}, page, "/dl/1.html"));
  EXPECT_FALSE(CutsLink({"<li class=\"a\"><a href=\"", ".html"}, page, "/dl/1.html"));
}

}  // namespace
}  // namespace lichuan
