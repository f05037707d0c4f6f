#include "web/body_decoding.h"

#include <array>

#include "web/web_encodings.h"

namespace lichuan {
namespace {

std::string AsciiLowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

bool IsTokenCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '.' || c == ':';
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
  CharsetFamily family;
};

constexpr std::array<ByteOrderMark, 3> kByteOrderMarks{{
    {"\xEF\xBB\xBF", CharsetFamily::Utf8},
    {"\xFE\xFF", CharsetFamily::Utf16Be},
    {"\xFF\xFE", CharsetFamily::Utf16Le},
}};

}  // namespace

std::string CharsetFromContentType(std::string_view contentType) {
  const std::string lower = AsciiLowercase(contentType);
  const size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  return CharsetValueAt(contentType, at + 8);
}

std::string CharsetFromMeta(std::string_view body) {
  const std::string head = AsciiLowercase(body.substr(0, 1024));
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

BodyCharset ChooseBodyCharset(std::string_view body, std::string_view contentType) {
  for (const ByteOrderMark& mark : kByteOrderMarks)
    if (body.starts_with(mark.bytes)) return {{mark.family, nullptr}, mark.bytes.size()};
  if (const std::optional<Charset> charset = CharsetForLabel(CharsetFromContentType(contentType)))
    return {*charset};
  if (std::optional<Charset> charset = CharsetForLabel(CharsetFromMeta(body))) {
    // A page that could spell its own <meta> in ASCII is not UTF-16, and
    // x-user-defined is only meant for scripts' binary data.
    if (charset->family == CharsetFamily::Utf16Le || charset->family == CharsetFamily::Utf16Be)
      charset = Charset{CharsetFamily::Utf8, nullptr};
    else if (charset->family == CharsetFamily::UserDefined)
      charset = Charset{CharsetFamily::SingleByte, "CP1252"};
    return {*charset};
  }
  return {{CharsetFamily::Utf8, nullptr}};
}

std::string CharsetName(const Charset& charset) {
  switch (charset.family) {
    case CharsetFamily::Utf8: return "UTF-8";
    case CharsetFamily::Utf16Le: return "UTF-16LE";
    case CharsetFamily::Utf16Be: return "UTF-16BE";
    case CharsetFamily::Gb18030: return "GB18030";
    case CharsetFamily::SingleByte:
    case CharsetFamily::DoubleByte: return charset.iconvName != nullptr ? charset.iconvName : "?";
    case CharsetFamily::Iso2022Jp: return "ISO-2022-JP";
    case CharsetFamily::UserDefined: return "x-user-defined";
    case CharsetFamily::Replacement: return "replacement";
  }
  return "?";
}

ConversionStatus DecodeBody(std::string_view body, std::string_view contentType, const ConversionLimits& limits,
                            Text& out) {
  const BodyCharset chosen = ChooseBodyCharset(body, contentType);
  return ConvertToAnsi(body.substr(chosen.byteOrderMarkLength), chosen.charset, limits, out);
}

}  // namespace lichuan
