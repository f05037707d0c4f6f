/*
 * Tests ResolveDownloadLink's three-hop walk against a CannedSite of in-memory pages, with no
 * network. Hop1Page, Hop2Page and Hop3Page wrap a link in the markup each hop cuts its link from.
 * The fixture resets the site to a sound chain, and cases overwrite single pages to break or
 * redirect one hop. The site's fetch record shows which addresses were asked for, in what order
 * and how many times. A HopObserver shows each hop's result and can stop the walk. The ExtractHost
 * tests check that follow-up hops go to the scheme, host and port the first request actually used.
 */
#include "web/download_link_resolver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "text/ascii.h"
#include "web/fetch/curl/request_url.h"

namespace lichuan {
namespace {

// A site made of canned pages; every fetch is recorded.
class CannedSite {
 public:
  // Replaces any page already at that address, which is how a case swaps one hop of the sound
  // chain.
  void Page(const Text& address, const Text& body) { pages_[address] = body; }

  // The fetcher captures this, so the CannedSite must outlive it. Each address is recorded before
  // the lookup, so misses count as fetches too.
  PageFetcher Fetcher() {
    return [this](const Text& address) {
      fetched.push_back(address);
      const auto page = pages_.find(address);
      // A miss gives an empty body and the failure "no such page", which the observer test expects
      // as the reported fetchFailure.
      if (page == pages_.end()) return FetchOutcome{"", "no such page"};
      return FetchOutcome{page->second, ""};
    };
  }

  // Every address fetched, in call order; tests clear it between cases.
  std::vector<Text> fetched;

 private:
  std::map<Text, Text> pages_;
};

// The hop-1 link is the href of an anchor opened by <td><a target="_blank" href=" and followed by
// image markup. UpperCaseHop1Markers edits this exact text.
Text Hop1Page(const Text& link) {
  return ConcatText({"<table>\r\n<tr>\r\n\t\t\t\t\t<td><a target=\"_blank\" href=\"", link,
                     "\"><img\tsrc=\"http://", SiteImageHost,
                     "/static/v4/images/xunlei.gif\" alt=\"\"></a></td></tr>"});
}
// The href is followed by " id="downfile". A page with another id gives EndMarkerMissing at hop 2.
Text Hop2Page(const Text& link) {
  return ConcatText(
      {"<ul><li class=\"xzdz_6\"><a href=\"", link, "\" id=\"downfile\" target=\"_blank\">go</a></li>"});
}
// The link is the string passed to delayURL. A page whose line after it ends in LF alone yields no
// link.
Text Hop3Page(const Text& link) { return ConcatText({"<script>delayURL(\"", link, "\");\r\n</script>"}); }

class ResolverTest : public ::testing::Test {
 protected:
  // Every test starts from the sound chain with nothing fetched.
  void SetUp() override { SoundSite(); }
  // The three pages of a chain that resolves, and nothing fetched yet.
  void SoundSite() {
    // Assigning a fresh CannedSite clears the pages and the fetch record together.
    site = CannedSite{};
    // The relative links /soft/1.html and /dl/1.html are fetched from the first address's scheme
    // and host.
    site.Page("http://h.example/down_1.html", Hop1Page("/soft/1.html"));
    site.Page("http://h.example/soft/1.html", Hop2Page("/dl/1.html"));
    site.Page("http://h.example/dl/1.html", Hop3Page("http://files.example/a.zip"));
  }
  // Fetcher() is taken anew on each call, over the fixture's own site. The observer stays
  // default-constructed unless a test assigns one.
  Text Resolve(const Text& address) { return ResolveDownloadLink(address, site.Fetcher(), observer); }

  CannedSite site;
  HopObserver observer;
};

// 13 is the length of "<td><a target", overwritten by text of the same length, so the rest of the
// page is unchanged.
Text UpperCaseHop1Markers() {
  Text page = Hop1Page("/soft/1.html");
  page.replace(page.find("<td><a target"), 13, "<TD><A TARGET");
  return page;
}

TEST_F(ResolverTest, WalksThreeHopsToTheDownloadAddress) {
  struct Case {
    const char* what;
    std::vector<std::pair<Text, Text>> changedPages;  // address, page
    Text download;
    std::vector<Text> fetched;
  };
  const std::vector<Text> soundWalk{"http://h.example/down_1.html", "http://h.example/soft/1.html",
                                    "http://h.example/dl/1.html"};
  // The scheme-relative case shows a relative link on the mirror's page still goes to h.example:
  // hops after the first resolve against the first address, not the page the link came from. The
  // final link is not trimmed, entity-decoded or checked for its scheme.
  const Case cases[] = {
      {"the sound chain", {}, "http://files.example/a.zip", soundWalk},
      {"markers ignore the case of letters",
       {{"http://h.example/down_1.html", UpperCaseHop1Markers()}},
       "http://files.example/a.zip",
       soundWalk},
      {"absolute links are fetched as they stand",
       {{"http://h.example/down_1.html", Hop1Page("HTTPS://mirror.example/soft/1.html")},
        {"HTTPS://mirror.example/soft/1.html", Hop2Page("http://h.example/dl/1.html")}},
       "http://files.example/a.zip",
       {"http://h.example/down_1.html", "HTTPS://mirror.example/soft/1.html", "http://h.example/dl/1.html"}},
      {"a link relative to the scheme goes to its own host, under the page's scheme",
       {{"http://h.example/down_1.html", Hop1Page("//mirror.example/soft/1.html")},
        {"http://mirror.example/soft/1.html", Hop2Page("/dl/1.html")}},
       "http://files.example/a.zip",
       {"http://h.example/down_1.html", "http://mirror.example/soft/1.html", "http://h.example/dl/1.html"}},
      {"the final link is handed out verbatim",
       {{"http://h.example/dl/1.html", Hop3Page(" file:///etc/passwd?a&amp;b ")}},
       " file:///etc/passwd?a&amp;b ",
       soundWalk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the sound chain so one case's changed pages do not leak into the next.
    SoundSite();
    for (const auto& [address, page] : c.changedPages) site.Page(address, page);
    EXPECT_EQ(Resolve("http://h.example/down_1.html"), c.download);
    EXPECT_EQ(site.fetched, c.fetched);
  }
}

// Once a hop yields no link, no later page is fetched. fetches counts the pages requested,
// including the failed one.
TEST_F(ResolverTest, StopsAtTheFirstHopWithoutALink) {
  struct Case {
    const char* what;
    Text hop1, hop2, hop3;
    size_t fetches;
    // Only the unreachable case overrides this, with an address the site has no page for.
    Text address = "http://h.example/down_1.html";
  };
  const Case cases[] = {
      {"hop 1 pattern missing", "<html>moved</html>", Hop2Page("/dl/1.html"), Hop3Page("http://f/a"), 1},
      {"hop 1 link empty", Hop1Page(""), Hop2Page("/dl/1.html"), Hop3Page("http://f/a"), 1},
      {"hop 1 unreachable", Hop1Page("/soft/1.html"), Hop2Page("/dl/1.html"), Hop3Page("http://f/a"), 1,
       "http://nowhere.example/down_1.html"},
      {"hop 2 pattern missing", Hop1Page("/soft/1.html"), "<p>gone</p>", Hop3Page("http://f/a"), 2},
      {"hop 3 ends with LF only", Hop1Page("/soft/1.html"), Hop2Page("/dl/1.html"),
       "delayURL(\"http://f/a\");\n", 3},
  };
  for (const Case& c : cases) {
    // The three pages are overwritten each case rather than reset, and the fetch record is
    // cleared.
    site.fetched.clear();
    site.Page("http://h.example/down_1.html", c.hop1);
    site.Page("http://h.example/soft/1.html", c.hop2);
    site.Page("http://h.example/dl/1.html", c.hop3);
    EXPECT_EQ(Resolve(c.address), "") << c.what;
    EXPECT_EQ(site.fetched.size(), c.fetches) << c.what;
  }
}

TEST_F(ResolverTest, FollowUpHopsKeepTheSchemeAndTheHostAsTyped) {
  struct Case {
    Text address, next;  // `next` is the scheme and host hops 2 and 3 go to
  };
  const Case cases[] = {
      {"https://h.example/down_1.html", "https://h.example"},
      {"HTTPS://h.example/down_1.html", "https://h.example"},
      {"h.example:8080/down_1.html", "http://h.example:8080"},
      {"http://user@h.example:8080/down_1.html", "http://user@h.example:8080"},
      // The host ends where the request's parser ends it.
      {"http://h.example?id=5", "http://h.example"},
      {"http://h.example:8080?id=5/x", "http://h.example:8080"},
      {"http://h.example#top", "http://h.example"},
      {"http://h.example\\x\\p1", "http://h.example"},
      // A backslash as the second byte of a double-byte character (乗) is
      // part of the host.
      {"http://\x81\\.example/down_1.html", "http://\x81\\.example"},
  };
  for (const Case& c : cases) {
    site.fetched.clear();
    site.Page(c.address, Hop1Page("/soft/1.html"));
    site.Page(c.next + "/soft/1.html", Hop2Page("/dl/1.html"));
    site.Page(c.next + "/dl/1.html", Hop3Page("http://files.example/a.zip"));
    EXPECT_EQ(Resolve(c.address), "http://files.example/a.zip") << c.address;
    // ASSERT, because the index checks below would run past the vector if fewer than three pages
    // were fetched.
    ASSERT_EQ(site.fetched.size(), 3u);
    // Only hops 2 and 3 are rebuilt from the scheme and host; hop 1 is fetched exactly as given.
    EXPECT_EQ(site.fetched[0], c.address) << "the first fetch uses the address as typed";
    EXPECT_EQ(site.fetched[1], c.next + "/soft/1.html");
    EXPECT_EQ(site.fetched[2], c.next + "/dl/1.html");
  }
}

TEST_F(ResolverTest, RefusesHopLinksThatAreTooLongOrLeaveHttps) {
  struct Case {
    const char* what;
    Text address, hop1Link;
    CutResult result;
  };
  // One slash and kMaxHopLinkLength - 1 letters: the longest link that is still taken.
  const Text longest = "/" + Text(kMaxHopLinkLength - 1, 'a');
  // LeavesHttps applies only when an https walk meets an http link, in any letter case; moving
  // from http up to https is allowed.
  const Case cases[] = {
      {"longest link taken", "http://h.example/down_1.html", longest, CutResult::LinkFound},
      {"one byte more", "http://h.example/down_1.html", longest + "a", CutResult::LinkTooLong},
      {"http link on an https walk", "https://h.example/down_1.html", "http://h.example/soft/1.html",
       CutResult::LeavesHttps},
      {"HTTP in capitals too", "https://h.example/down_1.html", "HTTP://h.example/soft/1.html",
       CutResult::LeavesHttps},
      {"https link on an http walk", "http://h.example/down_1.html", "https://h.example/soft/1.html",
       CutResult::LinkFound},
  };
  std::vector<HopObservation> reports;
  observer = [&](const HopObservation& report) {
    reports.push_back(report);
    // A report's page is valid only during the call, so the stored copy drops it.
    reports.back().page = {};
    return true;
  };
  for (const Case& c : cases) {
    site.fetched.clear();
    reports.clear();
    site.Page(c.address, Hop1Page(c.hop1Link));
    Resolve(c.address);
    ASSERT_FALSE(reports.empty()) << c.what;
    EXPECT_EQ(reports[0].result, c.result) << c.what;
    // linkLength is reported even for a link that is refused.
    EXPECT_EQ(reports[0].linkLength, TextLength(c.hop1Link)) << c.what;
    if (c.result != CutResult::LinkFound) {
      // A refused link ends the walk: only hop 1 is fetched and reported.
      EXPECT_EQ(site.fetched.size(), 1u) << c.what << ": the link was followed";
      EXPECT_EQ(reports.size(), 1u) << c.what;
    } else {
      // The second fetch counts even where the site has no page for the long link.
      EXPECT_EQ(site.fetched.size(), 2u) << c.what;
    }
  }
}

TEST_F(ResolverTest, ObserverThatSaysStopEndsTheWalkBeforeTheNextFetch) {
  for (int stopAt = 1; stopAt <= 3; ++stopAt) {
    SCOPED_TRACE(stopAt);
    SoundSite();
    int seen = 0;
    observer = [&](const HopObservation& report) {
      ++seen;
      // Returns false at hop stopAt. seen and fetched both equal stopAt, so the observer runs
      // after each hop's fetch and a false return blocks the next one. Even at hop 3 the result is
      // empty: the link is not handed out.
      return report.hop < stopAt;
    };
    EXPECT_EQ(Resolve("http://h.example/down_1.html"), "");
    EXPECT_EQ(seen, stopAt);
    EXPECT_EQ(site.fetched.size(), static_cast<size_t>(stopAt));
  }
}

TEST_F(ResolverTest, ObserverSeesEveryHopAndWhyItStopped) {
  std::vector<HopObservation> reports;
  std::vector<size_t> pageLengths;  // a report's page is valid only during the call
  observer = [&](const HopObservation& report) {
    reports.push_back(report);
    pageLengths.push_back(report.page.size());
    return true;
  };
  // The id="other" page matches hop 2's start but not its end.
  site.Page("http://h.example/soft/1.html", "<li class=\"xzdz_6\"><a href=\"/dl/1.html\" id=\"other\"");
  EXPECT_EQ(Resolve("http://h.example/down_1.html"), "");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].hop, 1);
  EXPECT_EQ(reports[0].result, CutResult::LinkFound);
  EXPECT_EQ(reports[0].link, "/soft/1.html");
  EXPECT_EQ(pageLengths[0], Hop1Page("/soft/1.html").size());
  EXPECT_EQ(reports[1].hop, 2);
  EXPECT_EQ(reports[1].address, "http://h.example/soft/1.html");
  EXPECT_EQ(reports[1].result, CutResult::EndMarkerMissing);

  reports.clear();
  // A failed fetch is still reported, with its failure text, and its empty body gives
  // StartMarkerMissing.
  EXPECT_EQ(Resolve("http://nowhere.example/"), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fetchFailure, "no such page");
  EXPECT_EQ(reports[0].result, CutResult::StartMarkerMissing);

  reports.clear();
  // An empty href gives EmptyLink and stops the walk after one report.
  site.Page("http://h.example/down_1.html", Hop1Page(""));
  EXPECT_EQ(Resolve("http://h.example/down_1.html"), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].result, CutResult::EmptyLink);
}

// Cuts after "//" when present, otherwise from the start. It stops at the first /, ?, # or
// backslash, keeping user, password and port; an empty address gives an empty host.
TEST(ExtractHost, CutsFromTheSlashesToWhereTheHostEnds) {
  struct Case {
    Text address, host;
  };
  const Case cases[] = {
      {"http://h.example/down_1.html", "h.example"},
      {"h.example/down_1.html", "h.example"},
      {"http://h.example:8080/down_1.html", "h.example:8080"},
      {"http://h.example", "h.example"},
      {"http://h.example?q=1/x", "h.example"},
      {"http://h.example#top/x", "h.example"},
      {"http://h.example\\x/p1", "h.example"},
      {"http://u:p@h.example:81?q", "u:p@h.example:81"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractHost(c.address), c.host) << c.address;
}

// Whatever the address, hops 2 and 3 are requested from the scheme, host and
// port that hop 1 was requested from, as the request itself reads them.
TEST(ExtractHost, EveryHopGoesWhereHop1Went) {
  // The scheme and authority of the URL the request would be sent to, lowercased and cut at the
  // first slash after "://".
  const auto origin = [](const Text& address) {
    const std::string url = RequestUrlFor(address).url;
    const size_t authority = url.find("://") + 3;
    return AsciiLowercase(url.substr(0, url.find('/', authority)));
  };
  const Text typed[] = {
      "http://h.example/down_1.html", "http://h.example?id=5",   "http://h.example#top",
      "http://h.example\\x\\p1",      "http://h.example:81?x/y", "https://u@h.example:8443#a/b",
      "http://h.example/p?q#f",       "HTTP://h.example\\p",
  };
  for (const Text& address : typed) {
    std::vector<Text> fetched;
    const PageFetcher fetch = [&fetched](const Text& next) {
      fetched.push_back(next);
      const Text pages[] = {Hop1Page("/p2"), Hop2Page("/p3"), Hop3Page("http://files.example/a.zip")};
      // Pages are picked by fetch count, clamped at 3, so any extra fetch gets the hop-3 page.
      return FetchOutcome{pages[std::min<size_t>(fetched.size(), 3) - 1], ""};
    };
    EXPECT_EQ(ResolveDownloadLink(address, fetch), "http://files.example/a.zip") << address;
    ASSERT_EQ(fetched.size(), 3u) << address;
    const std::string hop1 = origin(fetched[0]);
    EXPECT_NE(hop1, "") << address;
    EXPECT_EQ(origin(fetched[1]), hop1) << address;
    EXPECT_EQ(origin(fetched[2]), hop1) << address;
    // The relative /p2 is appended directly to hop 1's origin, so the typed address's query,
    // fragment or backslash path never reaches hop 2.
    EXPECT_EQ(AsciiLowercase(RequestUrlFor(fetched[1]).url), hop1 + "/p2") << address;
  }
}

}  // namespace
}  // namespace lichuan
