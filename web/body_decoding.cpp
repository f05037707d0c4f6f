#include "web/body_decoding.h"

#include <array>
#include <cctype>

#include "text/unicode_conversion.h"

namespace lichuan {
namespace {

constexpr const char* kAnsiCodePage = "CP936";

std::string Lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsTokenCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
}

// The value after "charset=" at `at` (quotes and spaces allowed around it).
std::string CharsetValueAt(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\'')) ++at;
  size_t end = at;
  while (end < text.size() && IsTokenCharacter(text[end])) ++end;
  return std::string(text.substr(at, end - at));
}

struct ByteOrderMark {
  std::string_view bytes;
  const char* charset;
};

constexpr std::array<ByteOrderMark, 3> kByteOrderMarks{{
    {"\xEF\xBB\xBF", "UTF-8"},
    {"\xFF\xFE", "UTF-16LE"},
    {"\xFE\xFF", "UTF-16BE"},
}};

// The body converted from `charset`, without the byte-order mark of that
// charset if it starts with one.
std::optional<Text> ToAnsi(std::string_view body, const std::string& charset) {
  for (const ByteOrderMark& mark : kByteOrderMarks)
    if (charset == mark.charset && body.starts_with(mark.bytes)) body.remove_prefix(mark.bytes.size());
  return ConvertThroughUnicode(body, charset.c_str(), kAnsiCodePage);
}

}  // namespace

std::string IconvCharsetName(std::string_view label) {
  const std::string name = Lowercase(label);
  struct Alias {
    std::string_view label;
    const char* iconvName;
  };
  static constexpr Alias kAliases[] = {
      {"utf-8", "UTF-8"},         {"utf8", "UTF-8"},        {"unicode-1-1-utf-8", "UTF-8"},
      {"gbk", "CP936"},           {"gb2312", "CP936"},      {"x-gbk", "CP936"},
      {"cp936", "CP936"},         {"ms936", "CP936"},       {"windows-936", "CP936"},
      {"gb_2312-80", "CP936"},    {"csgb2312", "CP936"},    {"chinese", "CP936"},
      {"gb18030", "GB18030"},     {"big5", "BIG5"},         {"utf-16", "UTF-16LE"},
      {"utf-16le", "UTF-16LE"},   {"utf-16be", "UTF-16BE"}, {"iso-8859-1", "CP1252"},
      {"latin1", "CP1252"},       {"us-ascii", "CP1252"},   {"ascii", "CP1252"},
      {"windows-1252", "CP1252"},
  };
  for (const Alias& alias : kAliases)
    if (alias.label == name) return alias.iconvName;
  std::string upper(label);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string CharsetFromContentType(std::string_view contentType) {
  const std::string lower = Lowercase(contentType);
  const size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  return CharsetValueAt(contentType, at + 8);
}

std::string CharsetFromMeta(std::string_view body) {
  const std::string head = Lowercase(body.substr(0, 1024));
  for (size_t tag = head.find("<meta"); tag != std::string::npos; tag = head.find("<meta", tag + 5)) {
    const size_t tagEnd = head.find('>', tag);
    const std::string_view inside = std::string_view(head).substr(tag, tagEnd - tag);
    const size_t at = inside.find("charset=");
    if (at != std::string_view::npos) {
      std::string value = CharsetValueAt(inside, at + 8);
      if (!value.empty()) return value;
    }
  }
  return {};
}

Text DecodeBody(std::string_view body, std::string_view contentType) {
  // Each source of a charset is tried in order; a label that iconv does not
  // know counts as no label at all.
  std::optional<Text> text;
  if (const std::string label = CharsetFromContentType(contentType); !label.empty())
    text = ToAnsi(body, IconvCharsetName(label));
  for (size_t i = 0; !text && i < kByteOrderMarks.size(); ++i)
    if (body.starts_with(kByteOrderMarks[i].bytes)) text = ToAnsi(body, kByteOrderMarks[i].charset);
  if (!text)
    if (const std::string label = CharsetFromMeta(body); !label.empty())
      text = ToAnsi(body, IconvCharsetName(label));
  if (!text) text = ToAnsi(body, "UTF-8");

  Text result = std::move(text).value_or(Text());
  if (const size_t nul = result.find('\0'); nul != Text::npos) result.resize(nul);
  return result;
}

}  // namespace lichuan
