// What a cut must look like to be taken as a link.
#include "web/link_shape.h"

#include <gtest/gtest.h>

#include <string>

#include "demo/cp936_text.h"

namespace lichuan {
namespace {

using demo::Cp936FromUtf8;

// Each case gives a hop number and the text cut between its markers. WhyNotALink returns an empty
// string for a link and a reason otherwise. The cases pin the shapes accepted. Hops 1 and 2 take a
// path starting with one slash, a "//host/..." form with a path, or an http(s) URL, below
// kMaxSitePathBytes. Hop 3 takes only absolute http, https or ftp URLs with something after the
// host. Spaces, quotes, angle brackets and a trailing ")" or "'" are refused, while CP936 bytes in
// a path pass.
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
      {3, "http://files.example/" + Cp936FromUtf8("文件") + "1.zip", true},
      {3, "http://files.example/" + Cp936FromUtf8("文件") + " 1.zip", false},
      {3, "http://host?file=1.zip", true},
      {3, "http://host#f", true},
      {3, "http://host/1.zip\", 3000); track(\"dl", false},
      {3, "http://host/a(1).zip", true},
      {3, "http://host/a.zip)", false},
      {3, "http://host/a.zip'", false},
      {3, "http://host/<b>", false},
      {1, "//mirror.example/soft/1.html", true},
      {2, "//mirror.example", false},
      {2, "///soft/1.html", false},
      {1, "http://host?x=1", true},
      {3, "http://files.example", false},
      {3, "http://files example/a.zip", false},
      {3, "http://\"files\"/a.zip", false},
      {3, "http://files.example:80a/a.zip", false},
      {3, "javascript:go()", false},
      {3, "/files/a.zip", false},
  };
  for (const Case& c : cases) {
    const std::string why = WhyNotALink(c.hop, c.cut);
    // The reason is streamed so that a wrong verdict shows why it was given.
    EXPECT_EQ(why.empty(), c.link) << c.hop << " " << c.cut << ": " << why;
  }
  // The reason quotes at most 80 bytes of the cut, then an ellipsis. For this 104-byte cut that is
  // "<td>" plus 76 of the x's.
  const std::string longCut = "<td>" + std::string(100, 'x');
  EXPECT_EQ(WhyNotALink(2, longCut), "cut text is not a link: <td>" + std::string(76, 'x') + "\u2026");
}

}  // namespace
}  // namespace lichuan
