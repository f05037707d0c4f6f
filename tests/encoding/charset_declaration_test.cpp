#include "encoding/charset_declaration.h"

#include <gtest/gtest.h>

#include <string>

namespace lichuan {
namespace {

TEST(CharsetDeclaration, ContentTypeParameterAsMimeTypesAreParsed) {
  struct Case {
    const char* what;
    std::string contentType, charset;
  };
  const Case cases[] = {
      {"plain", "text/html; charset=gbk", "gbk"},
      {"no space, upper case name", "text/html;CHARSET=GBK", "GBK"},
      {"quoted", "text/html; charset=\"big5\"", "big5"},
      {"quoted with an escape and a ;", "text/html; charset=\"a\\\"b;c\"", "a\"b;c"},
      {"the first occurrence wins", "text/html; charset=gbk; charset=utf-8", "gbk"},
      {"x-charset is another parameter", "text/html; x-charset=big5", ""},
      {"x-charset before charset", "text/html; x-charset=big5; charset=gbk", "gbk"},
      {"trailing white space removed", "text/html; charset=gbk  ", "gbk"},
      {"leading white space kept for the label to trim", "text/html; charset= gbk", " gbk"},
      {"white space before = makes another name", "text/html; charset =gbk", ""},
      {"empty value skipped", "text/html; charset=; charset=gbk", "gbk"},
      {"no type", "charset=gbk", ""},
      {"no subtype", "text/; charset=gbk", ""},
      {"space inside the type", "text /html; charset=gbk", ""},
      {"a value that is no quoted-string token",
       "text/html; charset=g\x7F"
       "bk; charset=big5",
       "big5"},
      {"unterminated quote runs to the end", "text/html; charset=\"gbk", "gbk"},
      {"parameter without =", "text/html; charset; charset=gbk", "gbk"},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetFromContentType(c.contentType), c.charset) << c.what;
}

TEST(CharsetDeclaration, MetaPrescanFollowsTheHtmlAlgorithm) {
  struct Case {
    const char* what;
    std::string head, label;
  };
  const Case cases[] = {
      {"charset attribute", "<meta charset=gbk>", "gbk"},
      {"upper case, quoted", "<META CHARSET=\"GBK\">", "gbk"},
      {"spaces around =", "<meta charset = \"big5\">", "big5"},
      {"slash after meta", "<meta/charset=gbk>", "gbk"},
      {"<meta> needs white space or / after it", "<metacharset=gbk><meta charset=big5>", "big5"},
      {"inside a comment", "<!-- <meta charset=gbk> --><meta charset=big5>", "big5"},
      {"<!--> is a whole comment", "<!--><meta charset=gbk>", "gbk"},
      {"an unclosed comment hides the rest", "<!-- <meta charset=gbk>", ""},
      {"http-equiv with content", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
       "gb2312"},
      {"content before http-equiv", "<meta content=\"text/html;charset=gbk\" http-equiv=content-type>",
       "gbk"},
      {"content without http-equiv counts for nothing", "<meta content=\"text/html; charset=gbk\">", ""},
      {"http-equiv of another kind", "<meta http-equiv=refresh content=\"0; charset=gbk\">", ""},
      {"charset= inside content, quoted",
       "<meta http-equiv=content-type content=\"text/html; charset='big5'\">", "big5"},
      {"charset= inside content, unmatched quote",
       "<meta http-equiv=content-type content=\"text/html; charset='big5\"><meta charset=gbk>", "gbk"},
      {"CHARSET without = is passed over in content",
       "<meta http-equiv=content-type content=\"charset; charset=gbk\">", "gbk"},
      {"charset attribute beats content", "<meta content=\"text/html; charset=big5\" charset=gbk>", "gbk"},
      {"the first attribute of a name wins", "<meta charset=gbk charset=big5>", "gbk"},
      {"an unknown label lets a later <meta> decide", "<meta charset=nonsense><meta charset=gbk>", "gbk"},
      {"an unknown charset= in content too",
       "<meta http-equiv=content-type content=\"charset=nonsense\"><meta charset=big5>", "big5"},
      {"an unknown charset attribute is not replaced by content",
       "<meta charset=nonsense http-equiv=content-type content=\"charset=gbk\"><meta charset=big5>", "big5"},
      {"a quoted > inside another tag", "<a title=\"x>y <meta charset=big5>\"><meta charset=gbk>", "gbk"},
      {"a closing tag's attributes are read past", "</p class='<meta charset=big5>'><meta charset=gbk>",
       "gbk"},
      {"<? and <! skip to the first >, even inside a tag",
       "<?xml <meta charset=big5>?><!DOCTYPE html><meta charset=gbk>", "gbk"},
      {"a declaration in <!DOCTYPE> is skipped to >", "<!DOCTYPE <meta charset=big5>", ""},
      {"label past 1024 bytes", std::string(1020, ' ') + "<meta charset=gbk>", ""},
      {"label cut at 1024 bytes", std::string(1000, ' ') + "<meta charset=gbk                          >",
       ""},
      {"utf-16 labels are returned for the caller to make UTF-8", "<meta charset=utf-16le>", "utf-16le"},
      {"white space around the label", "<meta charset=\" gbk \">", " gbk "},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetFromMeta(c.head), c.label) << c.what;
}

}  // namespace
}  // namespace lichuan
