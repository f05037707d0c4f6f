// What the CI reports make of text they cannot trust: addresses and reasons
// escaped for XML and set as Markdown code spans, whatever they hold.
#include "catalogue/reports.h"

#include <gtest/gtest.h>

namespace lichuan {
namespace {

// Markup characters become named entities, and tab, line feed and carriage return become numeric
// references. Other controls, bytes that are not UTF-8, U+FFFE, encoded surrogates and overlong
// forms each become U+FFFD, one for each byte that was refused. For example, the cut sequence E4
// B8 yields two.
TEST(CatalogueReports, XmlCarriesAnyText) {
  const struct {
    const char* text;
    const char* xml;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"tab\tline\nreturn\r", "tab&#9;line&#10;return&#13;"},
      {"nul\x01 esc\x1b del\x7f", "nul\xEF\xBF\xBD esc\xEF\xBF\xBD del\xEF\xBF\xBD"},
      {"bad \xFF utf-8 \xE4\xB8", "bad \xEF\xBF\xBD utf-8 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"not a character \xEF\xBF\xBE", "not a character \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80 overlong \xE0\x80\xAF",
       "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD overlong \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"下载 😀", "下载 😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.text), c.xml) << c.text;
}

// The fence is one backtick longer than the longest run inside, and a space pads text that begins
// or ends with a backtick. Pipes are escaped for table cells, and a line break is written as \n,
// so the span stays on one row.
TEST(CatalogueReports, MarkdownCodeSpansHoldBackticksAndPipes) {
  const struct {
    const char* text;
    const char* span;
  } cases[] = {
      {"http://a/b", "`http://a/b`"},
      {"http://a/`b`c", "``http://a/`b`c``"},
      {"a`", "`` a` ``"},
      {"`a", "`` `a ``"},
      {"a``b", "```a``b```"},
      {"a|b", "`a\\|b`"},
      {"<script>*x*</script>", "`<script>*x*</script>`"},
      {"line\nbreak", "`line\\nbreak`"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkdownCode(c.text), c.span) << c.text;
}

// The user part and the port are dropped, an IPv6 host keeps its brackets, and text with no host
// gives an empty string.
TEST(CatalogueReports, HostsOfAddresses) {
  EXPECT_EQ(AddressHost("http://user:pw@www.example.com:8080/x?y#z"), "www.example.com");
  EXPECT_EQ(AddressHost("https://[::1]:443/x"), "[::1]");
  EXPECT_EQ(AddressHost("not an address"), "");
}

// The not-done address counts among the tests and as skipped. The failure message joins the failed
// hop and its reason, and the time is written with three decimals.
TEST(CatalogueReports, CountsAndNotDone) {
  CatalogueReports reports;
  AddressRecord resolved;
  resolved.typed = "http://a.example/1";
  resolved.download = "http://a.example/1.zip";
  AddressRecord failed;
  failed.typed = "http://b.example/2";
  failed.failedHop = 2;
  failed.reason = "end marker missing";
  reports.Add(resolved);
  reports.Add(failed);
  reports.AddNotDone("http://c.example/3");
  const std::string xml = reports.JUnit(1.5);
  EXPECT_NE(
      xml.find("<testsuite name=\"lichuan-resolve\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" "
               "time=\"1.500\">"),
      std::string::npos);
  EXPECT_NE(xml.find("<failure message=\"hop 2: end marker missing\" type=\"hop 2: end marker missing\">"),
            std::string::npos);
  EXPECT_NE(reports.Markdown().find("| 1 | 1 | 0 | 1 |"), std::string::npos);
  // The argument to Markdown is added to the last count, here 1 plus 7 is 8.
  EXPECT_NE(reports.Markdown(7).find("| 1 | 1 | 0 | 8 |"), std::string::npos);
}

}  // namespace
}  // namespace lichuan
