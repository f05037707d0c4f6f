// The JSON reading the journal rests on.
#include "catalogue/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/control_escape.h"

namespace lichuan {
namespace {

// ScanJsonObject hands the callback each key already decoded and each value as the raw slice of
// the line it spans, so strings keep their quotes and escapes and nested arrays and objects come
// whole.
TEST(Json, ReadsWhatTheRecordsHoldAndRefusesWhatIsCut) {
  // The line holds every kind of value once: escapes including a surrogate pair, a number with
  // sign, fraction and exponent, nested containers, null, true and an empty object.
  const std::string line = R"({"a":"x\"y\\\u00e9\ud83d\ude00","b":[1,-2.5e3,{"c":null}],"d":true,"e":{}})";
  std::vector<std::string> keys;
  EXPECT_TRUE(ScanJsonObject(line, [&](std::string_view key, std::string_view value) {
    keys.push_back(std::string(key) + "=" + std::string(value));
  }));
  EXPECT_EQ(keys, (std::vector<std::string>{R"(a="x\"y\\\u00e9\ud83d\ude00")", R"(b=[1,-2.5e3,{"c":null}])",
                                            "d=true", "e={}"}));
  EXPECT_EQ(JsonStringValue(R"("x\"y\\\u00e9\ud83d\ude00\n")"), "x\"y\\é😀\n");
  // An escaped slash decodes to a plain one.
  EXPECT_EQ(JsonStringValue(R"("\b\f\n\r\t\/")"), "\b\f\n\r\t/");
  // What the records write reads back the same, escapes at either end too.
  for (const std::string text : {"", "plain", "a\\b\"c", "\x1b[31m\r\n\t", "下载\xc2\x9b", "end\\", "\"\""})
    EXPECT_EQ(JsonStringValue(JsonString(text)), text) << EscapeControls(text);
  // Every proper prefix is refused, from the empty string up to the line without its closing
  // brace.
  for (size_t cut = 0; cut < line.size(); ++cut)
    EXPECT_FALSE(ScanJsonObject(line.substr(0, cut), [](std::string_view, std::string_view) {})) << cut;
  // In order: a misspelt literal, a trailing comma, a missing colon, an unknown escape, and an
  // array at the top, where only an object is taken.
  for (const char* bad : {R"({"a":tru})", R"({"a":1,})", R"({"a" 1})", R"({"a":"\x"})", R"([1])"})
    EXPECT_FALSE(ScanJsonObject(bad, [](std::string_view, std::string_view) {})) << bad;
}

// Another program's JSON as this program writes it: no whitespace between
// tokens, strings escaped as JsonString escapes them.
TEST(Json, CanonicalJsonWritesAsTheRecordsDo) {
  // A case whose out is nullopt must be refused rather than rewritten.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {R"({"a":"x","b":[1,null,{"c":true}]})", R"({"a":"x","b":[1,null,{"c":true}]})"},
      {" { \"a\" : [ 1 , -2.5e3 ] ,\r\n\t\"b\" : { } , \"c\" : [ ] }\r", R"({"a":[1,-2.5e3],"b":{},"c":[]})"},
      {R"({"\u0061\/":"\u00e9\/\ud83d\ude00"})", R"({"a/":"é/😀"})"},
      {"{\"a\":\"\x1b\x07\xc2\x9b\xe2\x80\xae\xff\"}", R"({"a":"\u001b\u0007\u009b\u202e�"})"},
      {"\"\u202e\"", R"("\u202e")"},
      {R"({"a":1,})", std::nullopt},
      {R"({"a":1} x)", std::nullopt},
      {std::string(100, '[') + std::string(100, ']'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalJson(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lichuan
