// What the headers of a file's server are read as: the name, the size and
// the type, whatever the server sends.
#include "web/file_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lichuan {
namespace {

// Each case pairs a Content-Disposition value with the name ContentDispositionName must return. An
// empty name means none was found, as for "inline" or an empty filename=. The cases pin these
// rules: filename* is preferred in either position and in any letter case of the parameter name.
// It falls back to the plain filename when its value does not decode. A backslash inside quotes
// keeps the next character. A raw ISO-8859-1 byte in a quoted name is converted. A quote left open
// still yields the text after it.
TEST(FileHeaders, ContentDispositionNames) {
  const struct {
    const char* value;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"a b.zip\"", "a b.zip"},
      {"attachment; filename=plain.zip", "plain.zip"},
      {"attachment; filename=\"quoted \\\"x\\\"; y.zip\"", "quoted \"x\"; y.zip"},
      // filename* wins, wherever it stands.
      {"attachment; filename*=UTF-8''%E4%B8%8B%E8%BD%BD.zip; filename=\"fallback.zip\"", "下载.zip"},
      {"attachment; filename=\"fallback.zip\"; FILENAME*=utf-8'zh'%E6%96%87.zip", "文.zip"},
      {"attachment; filename*=iso-8859-1''caf%E9.txt", "café.txt"},
      // An ext-value that is not UTF-8, or in a charset not understood,
      // leaves the plain filename.
      {"attachment; filename*=UTF-8''%FF%FE.zip; filename=\"ok.zip\"", "ok.zip"},
      {"attachment; filename*=koi8-r''%C1.zip; filename=ok.zip", "ok.zip"},
      {"attachment; filename=\"caf\xE9.txt\"", "café.txt"},  // raw ISO-8859-1
      {"inline", ""},
      {"attachment; filename=", ""},
      {"attachment; size=12; filename=\"unterminated.zip", "unterminated.zip"},
  };
  // The raw header value is streamed with each failure, because the expected and actual names
  // alone would not show which case failed.
  for (const auto& c : cases) EXPECT_EQ(ContentDispositionName(c.value), c.name) << c.value;
}

TEST(FileHeaders, SizesAndTypes) {
  const struct {
    const char* value;
    std::optional<long long> total;
  } ranges[] = {
      {"bytes 0-0/1234", 1234},      {"Bytes 0-0/5", 5},
      {"bytes 0-0/*", std::nullopt}, {"bytes */1234", 1234},
      {"bytes 0-0", std::nullopt},   {"items 0-0/3", std::nullopt},
      {"bytes a-b/3", std::nullopt}, {"bytes 0-0/12x", std::nullopt},
  };
  for (const auto& c : ranges) EXPECT_EQ(ContentRangeTotal(c.value), c.total) << c.value;
  // Surrounding spaces are trimmed before the number is read.
  EXPECT_EQ(ContentLengthValue(" 42 "), 42);
  // A negative length and one too large for long long are refused, not wrapped.
  EXPECT_EQ(ContentLengthValue("-1"), std::nullopt);
  EXPECT_EQ(ContentLengthValue("99999999999999999999"), std::nullopt);
  // The type is lowercased and stripped of its parameters and surrounding space. An empty value
  // gives an empty type, not nullopt.
  EXPECT_EQ(MediaType("Text/HTML; charset=UTF-8"), "text/html");
  EXPECT_EQ(MediaType(" application/zip "), "application/zip");
  EXPECT_EQ(MediaType(""), "");
  // The query and fragment are dropped before the last segment is taken, so the slash in "?x=/y"
  // does not count, and the segment is then percent-decoded.
  EXPECT_EQ(LastPathSegment("http://h/dir/a%20b.zip?x=/y#z"), "a b.zip");
  // A path ending in a slash, or no path at all, gives an empty name.
  EXPECT_EQ(LastPathSegment("http://h/dir/"), "");
  EXPECT_EQ(LastPathSegment("http://h"), "");
  EXPECT_EQ(LastPathSegment("http://h/%E4%B8%8B.zip"), "下.zip");
  // When the decoded bytes are not valid UTF-8, the segment is returned as sent, escapes included.
  EXPECT_EQ(LastPathSegment("http://h/%FF.zip"), "%FF.zip");
}

// A server may repeat a header or list several values on one line. Each such value is weighed: for
// Content-Type the last usable type counts, while Content-Length values must agree exactly.
TEST(FileHeaders, TypeAndSizeFromEveryValueSent) {
  using Values = std::vector<std::string>;
  const struct {
    Values values;
    const char* type;
  } types[] = {
      {{"application/zip", "text/html"}, "text/html"},  // the last counts
      {{"text/html", "application/zip"}, "application/zip"},
      {{"text/html, application/zip"}, "application/zip"},
      {{"application/zip; name=\"a,text/html\""}, "application/zip"},  // a comma quoted
      {{"text/html", "*/*"}, "text/html"},                             // skipped, as are those not types
      {{"text/html", "nonsense"}, "text/html"},
      {{"text/html", "text /html"}, "text/html"},
      {{"Application/XHTML+XML; charset=utf-8"}, "application/xhtml+xml"},
      {{"nonsense"}, ""},
      {{}, ""},
  };
  // Values are split at commas outside quotes, and the last one that is a type wins. Wildcards,
  // words with no slash and types with inner space are passed over, so an earlier value can win,
  // and with no usable value the type is empty.
  for (const auto& c : types)
    EXPECT_EQ(ExtractedMediaType(c.values), c.type) << ::testing::PrintToString(c.values);
  // A size is set only when every value, whether repeated or comma-joined, is the same text. "042"
  // beside "42" conflicts though equal as numbers. An unreadable value beside a good one is a
  // conflict, but alone it just gives no size.
  const struct {
    Values values;
    std::optional<long long> size;
    bool conflicting;
  } lengths[] = {
      {{"42"}, 42, false},
      {{"42", "42"}, 42, false},
      {{"42, 42"}, 42, false},
      {{"42", "43"}, std::nullopt, true},
      {{"42, 43"}, std::nullopt, true},
      {{"42", "042"}, std::nullopt, true},
      {{"42", "x"}, std::nullopt, true},
      {{"x"}, std::nullopt, false},
      {{}, std::nullopt, false},
  };
  for (const auto& c : lengths) {
    const LengthClaim claim = ContentLengthClaim(c.values);
    EXPECT_EQ(claim.size, c.size) << ::testing::PrintToString(c.values);
    EXPECT_EQ(claim.conflicting, c.conflicting) << ::testing::PrintToString(c.values);
  }
  // The block holds two Content-Type lines of different letter case and spacing, plus a near-miss
  // name. Only lines whose name matches case-insensitively are collected, in order, with their
  // values trimmed.
  const std::string block = "Content-Type: a/b\r\nX: 1\r\ncontent-type:  c/d \r\nContent-Typo: e/f\r\n\r\n";
  EXPECT_EQ(HeaderLineValues(block, "Content-Type"), (Values{"a/b", "c/d"}));
  // A header that is absent gives an empty list rather than an error.
  EXPECT_EQ(HeaderLineValues(block, "Content-Length"), Values{});
}

}  // namespace
}  // namespace lichuan
