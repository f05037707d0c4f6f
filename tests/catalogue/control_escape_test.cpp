// Text from a site, shown or written: never a control character raw.
#include "catalogue/control_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/json.h"
#include "catalogue/record.h"
#include "catalogue/reports.h"
#include "text/utf8.h"

namespace lichuan {
namespace {

TEST(CatalogueEscape, ControlCharactersNeverPassRaw) {
  struct Case {
    const char* what;
    std::string in, escaped, json;
  } const cases[] = {
      {"plain", "http://a/下载", "http://a/下载", "\"http://a/下载\""},
      {"C0 and DEL", "a\x1b[31m\r\n\t\x07\x7f", "a\\x1b[31m\\r\\n\\t\\x07\\x7f",
       "\"a\\u001b[31m\\r\\n\\t\\u0007\\u007f\""},
      {"C1 (CSI) as UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\u009b2J", "\"a\\u009b2J\""},
      {"backslash and quote", "a\\b\"c", "a\\\\b\"c", "\"a\\\\b\\\"c\""},
      {"backspace and form feed", "a\b\fc", "a\\x08\\x0cc", "\"a\\b\\fc\""},
      {"not UTF-8", "a\xff\xc3", "a\\xff\\xc3", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate encoded", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeControls(c.in), c.escaped);
    EXPECT_EQ(JsonString(c.in), c.json);
  }
  EXPECT_EQ(EscapeControls("下载abc", 4), "下...");
}

// Characters that reorder or break the text around them without showing
// themselves are escaped like control characters: "invoice\u202epiz.exe"
// shown raw reads as "invoiceexe.zip". Their neighbours pass as they are.
TEST(CatalogueEscape, DirectionControlsAndSeparatorsNeverPassRaw) {
  const struct {
    char32_t character;
    bool escaped;
  } cases[] = {
      {0x200D, false}, {0x200E, true}, {0x200F, true},  {0x2010, false}, {0x2027, false},
      {0x2028, true},  {0x2029, true}, {0x202A, true},  {0x202B, true},  {0x202C, true},
      {0x202D, true},  {0x202E, true}, {0x202F, false}, {0x2065, false}, {0x2066, true},
      {0x2067, true},  {0x2068, true}, {0x2069, true},  {0x206A, false},
  };
  for (const auto& c : cases) {
    std::string character;
    AppendUtf8(c.character, character);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c.character));
    const std::string shown = c.escaped ? escape : character;
    SCOPED_TRACE(escape);
    EXPECT_EQ(EscapeControls("invoice" + character + "piz.exe"), "invoice" + shown + "piz.exe");
    EXPECT_EQ(JsonString("invoice" + character + "piz.exe"), "\"invoice" + shown + "piz.exe\"");
  }
  // Every output that shows a name: the tab-separated record (addresses,
  // reason, file type and name), the Markdown report and the hop lines
  // --trace prints escaped.
  AddressRecord record;
  record.typed = "http://a/\u2066x";
  record.download = "http://f/\u202e.zip";
  record.reason = "file: HTTP 404";
  record.file.emplace();
  record.file->name = "invoice\u202epiz.exe", record.file->type = "application/\u2028zip";
  EXPECT_EQ(TabSeparatedRecord(record, true),
            "http://a/\\u2066x\thttp://f/\\u202e.zip\tfile: HTTP "
            "404\t\tapplication/\\u2028zip\tinvoice\\u202epiz.exe");
  EXPECT_EQ(MarkdownCode("invoice\u202epiz.exe"), "`invoice\\u202epiz.exe`");
  HopRecord hop;
  hop.hop = 3, hop.address = "http://a/\u2067", hop.link = "http://f/\u2029";
  EXPECT_EQ(EscapeControls(HopLine(hop)), "hop 3: http://a/\\u2067 (0 bytes): link http://f/\\u2029");
}

}  // namespace
}  // namespace lichuan
