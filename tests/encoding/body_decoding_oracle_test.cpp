// Where the program finds a page's charset, against independent
// implementations on node: the charset a body is read in (byte-order mark,
// Content-Type, "<?x" in UTF-16, <meta> prescan, XML declaration, else UTF-8)
// against the HTML Standard's encoding sniffing (tests/oracles/
// sniff.mjs), over bodies built at random from the pieces that steer the
// prescan: declarations in each form, comments, quotes, other tags, cut-off
// tags and the 1024-byte horizon; and the charset parameter of a
// Content-Type against the MIME Sniffing Standard's parser
// (content_type.mjs), over header values built at random the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "encoding/body_decoding.h"
#include "encoding/charset_declaration.h"
#include "tests/support/node_oracle.h"
#include "text/ascii.h"

namespace lichuan {
namespace {

using namespace std::string_literals;

// One input for both sniffers: the label that becomes the Content-Type's charset parameter, and
// the body bytes that are sniffed.
struct Case {
  std::string label;  // the Content-Type's charset, or none
  std::string body;
};

// What a page may open with.
const std::vector<std::string> kOpenings = {
    "",
    "\xEF\xBB\xBF",
    "\xFE\xFF",
    "\xFF\xFE",
    "<\0?\0x\0"s,
    "\0<\0?\0x"s,
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>",
    "<?xml encoding = 'big5' ?>",
    "<?xml encoding=\"utf-16\"?>",
    "<?xml encoding=\"x-user-defined\"?>",
    "<?xml encoding=\"nonsense\"?>",
    "<?XML encoding='euc-kr'?>",
    "<?xml ENCODING='euc-kr'?>",
    "<?xml versionencoding='koi8-r'?>",
    "<?xml encoding='shift jis'?>",
    "<?xml encoding=shift_jis?>",
    "<?xml encoding='shift_jis",
    "<?xml encoding\t=\x01'iso-8859-2'>",
    "<?xml version='1.0'?>",
    "<?xml",
};

// What follows, in any order.
const std::vector<std::string> kPieces = {
    "<meta charset=gbk>",
    "<meta charset=\"big5\">",
    "<META CHARSET='Shift_JIS'>",
    "<meta http-equiv=content-type content=\"text/html; charset=euc-kr\">",
    "<meta content='charset=koi8-r' http-equiv='Content-Type'>",
    "<meta content=\"text/html; charset='iso-8859-7'\" http-equiv=content-type>",
    "<meta content=\"charset = windows-1251 ;\" http-equiv=content-type charset=gb18030>",
    "<meta http-equiv=refresh content=\"0; charset=euc-jp\">",
    "<meta content=\"text/html; charset=ibm866\">",
    "<meta charset=utf-16>",
    "<meta charset=utf-16be>",
    "<meta charset=x-user-defined>",
    "<meta charset=nonsense>",
    "<meta charset=\" gbk \">",
    "<meta charset = 'iso-2022-jp' >",
    "<meta charset=gbk charset=big5>",
    "<meta/charset=macintosh>",
    "<metacharset=gbk>",
    "<meta\tcharset=windows-874/>",
    "<meta x-charset=gbk>",
    "<meta name=x content=\"charset=big5\" http-equiv=\"content-type\">",
    "<!-- ",
    " -->",
    "<!-->",
    "--",
    "<p title='",
    "'>",
    "\"",
    "<a href=\"<meta charset=gbk>\">",
    "</p class='<meta charset=big5>'>",
    "</ >",
    "<?pi <meta charset=big5> ?>",
    "<!doctype html>",
    "<meta",
    "<",
    ">",
    " ",
    "\t",
    "/",
    "=",
    "charset",
    "charset=",
    "content=",
    "http-equiv=content-type",
    "<?xml encoding='gbk'?>",
    std::string(1000, ' '),
    std::string(300, 'a'),
    "\xD6\xD0\xCE\xC4",
};

const std::vector<std::string> kTransportLabels = {
    "", "", "", "gbk", "utf-8", "nonsense", "utf-16", "x-user-defined", "Big5", "replacement"};

// Every opening is first paired with every piece (20 openings times 48 pieces, 960 cases) with no
// label, so each piece is tried right after each opening. Then 40000 random cases follow.
std::vector<Case> Cases() {
  // A fixed seed gives the same cases on every run, so a reported failure can be reproduced.
  std::mt19937 random(1024);
  const auto pick = [&](const std::vector<std::string>& from) {
    // The index is drawn uniformly from 0 to size - 1, which needs a non-empty list.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  std::vector<Case> cases;
  for (const std::string& opening : kOpenings)
    for (const std::string& piece : kPieces) cases.push_back({"", opening + piece});
  for (int n = 0; n < 40000; ++n) {
    Case c{pick(kTransportLabels), pick(kOpenings)};
    // From one to eight pieces; the 1000-space and 300-letter pieces can push a later declaration
    // past the 1024-byte horizon.
    const int pieces = std::uniform_int_distribution<int>(1, 8)(random);
    for (int p = 0; p < pieces; ++p) c.body += pick(kPieces);
    // One case in eight is cut to a length from 0 to the full size, so the result may be empty or
    // whole, or a tag, comment or multibyte character may be cut off part-way.
    if (random() % 8 == 0) c.body.resize(random() % (c.body.size() + 1));  // cut anywhere
    cases.push_back(std::move(c));
  }
  return cases;
}

// Keeps printable ASCII (0x20 to 0x7E) and writes any other byte as an escape, so 0xEF is shown as
// "\xEF" and the failure message stays readable.
std::string Printable(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown += c;
    } else {
      // Five characters and the terminating NUL are the most snprintf writes here, so eight bytes
      // are enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    }
  }
  return shown;
}

TEST(CharsetSniffing, BodyCharsetAsAnIndependentImplementation) {
  const test_support::NodeOracle oracle;
  // Without node or the oracle modules, the test is skipped rather than failed.
  if (!oracle.missing.empty()) GTEST_SKIP() << oracle.missing;
  const std::vector<Case> cases = Cases();
  std::vector<std::string> records;
  for (const Case& c : cases) {
    records.push_back(c.label);
    records.push_back(c.body);
  }
  const std::optional<std::vector<std::string>> answers = oracle.Answers("sniff", records);
  ASSERT_TRUE(answers && answers->size() == cases.size()) << "the sniffer did not answer each case";

  int failures = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // gbk and gb18030 are read by one decoder, named after the larger.
    std::string expected = AsciiLowercase((*answers)[i]);
    if (expected == "gbk") expected = "gb18030";
    // A label of "gbk" becomes "text/html; charset=gbk", so the transport label goes through the
    // same header parsing a real response would.
    const std::string contentType = c.label.empty() ? "text/html" : "text/html; charset=" + c.label;
    // Both names are lowercased before comparing, so the case in which a charset is written does
    // not count as a mismatch.
    const std::string got = AsciiLowercase(CharsetName(ChooseBodyCharset(c.body, contentType).charset));
    if (got != expected && ++failures <= 20)
      ADD_FAILURE() << "label \"" << c.label << "\", body \"" << Printable(c.body) << "\"\n  chose " << got
                    << ", should be " << expected;
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %zu bodies\n", cases.size());
}

// Header values: a type, then parameters each of a separator, a name, an
// equals sign and a value, each piece right or wrong in its own way.
std::vector<std::string> ContentTypes() {
  // Each type is right or wrong in its own way: stray whitespace, a missing half, an extra slash,
  // a non-ASCII byte, or a trailing CRLF.
  const std::vector<std::string> types = {"text/html",   "TEXT/HTML",  "text/ html",   "text /html",
                                          "text/html ",  " text/html", "text/",        "/html",
                                          "text",        "",           "t\x80t/html",  "a/b/c",
                                          "text\t/html", "*/*",        "text/html\r\n"};
  const std::vector<std::string> separators = {";", "; ", ";\t", " ;", ";;", "", ";\r\n ", "\n;"};
  const std::vector<std::string> names = {"charset",    "CHARSET",   "Charset",  "charset ",
                                          " charset",   "x-charset", "char set", "",
                                          "ch\x80rset", "charset\t", "c"};
  // "=" appears three times, so most parameters are well formed and reach the value's parsing.
  const std::vector<std::string> equals = {"=", "=", "=", "", "==", " =", "= "};
  const std::vector<std::string> values = {
      "gbk",      "\"big5\"", "\"a\\\"b\"", "\"cut",    " gbk",     "gbk ",    "\"gbk\" after", "",
      "\"\"",     "g\x80k",   "gb\"k",      "\"\\",     "\"g\\k\"", "utf-8;",  "\"x;y\"",       "a\tb",
      "\"\x7F\"", "\"\x01\"", "\"a b\"",    "big5\r\n", "\"\t\"",   "\"\xFF\""};
  // A fixed seed, separate from the body cases, keeps the headers the same on every run.
  std::mt19937 random(8);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  std::vector<std::string> headers;
  for (int n = 0; n < 20000; ++n) {
    std::string header = pick(types);
    // Zero to three parameters, so some headers are the bare type; a header with several
    // parameters tests which charset parameter wins.
    for (int p = std::uniform_int_distribution<int>(0, 3)(random); p > 0; --p)
      header += pick(separators) + pick(names) + pick(equals) + pick(values);
    headers.push_back(std::move(header));
  }
  return headers;
}

// The oracle sends each charset as hex pairs, so bytes such as 0x80, CR or a quote come back
// intact. For example "676b" becomes "gk", and a trailing odd digit is dropped. stoi throws if a
// pair is not hex.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(CharsetSniffing, ContentTypeCharsetAsAnIndependentParser) {
  const test_support::NodeOracle oracle;
  if (!oracle.missing.empty()) GTEST_SKIP() << oracle.missing;
  const std::vector<std::string> headers = ContentTypes();
  // Unlike the body test, this sends one record per header, so the answer count matches
  // headers.size().
  const std::optional<std::vector<std::string>> answers = oracle.Answers("content_type", headers);
  ASSERT_TRUE(answers && answers->size() == headers.size()) << "the parser did not answer each header value";

  int failures = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    const std::string& header = headers[i];
    // The charset is compared byte for byte with no lowercasing, so any change to the case or the
    // bytes of the value is a mismatch.
    const std::string expected = FromHex((*answers)[i]), got = CharsetFromContentType(header);
    if (got != expected && ++failures <= 20)
      ADD_FAILURE() << "Content-Type \"" << Printable(header) << "\"\n  charset \"" << Printable(got)
                    << "\", should be \"" << Printable(expected) << "\"";
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %zu header values\n", headers.size());
}

}  // namespace
}  // namespace lichuan
