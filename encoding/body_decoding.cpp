/*
 * Picks the charset a response body is decoded from, then hands the body to the CP936 converter.
 * ChooseBodyCharset tries its sources in a fixed order and returns at the first one that yields a
 * known label. The length of the byte-order mark it found travels in BodyCharset, and
 * DecodeBodyInPlace passes it to the converter as the offset to start from, so the mark is never
 * decoded.
 */
#include "encoding/body_decoding.h"

#include <array>

#include "encoding/charset_declaration.h"
#include "encoding/charset_families.h"
#include "encoding/web_encodings.h"

namespace lichuan {
namespace {

struct ByteOrderMark {
  std::string_view bytes;
  CharsetFamily family;
};

constexpr std::array<ByteOrderMark, 3> kByteOrderMarks{{
    {"\xEF\xBB\xBF", CharsetFamily::Utf8},
    {"\xFE\xFF", CharsetFamily::Utf16Be},
    {"\xFF\xFE", CharsetFamily::Utf16Le},
}};

// A page that could spell its own declaration in ASCII is not UTF-16.
Charset NotUtf16(Charset charset) {
  if (charset.family == CharsetFamily::Utf16Le || charset.family == CharsetFamily::Utf16Be)
    return {CharsetFamily::Utf8, nullptr};
  return charset;
}

}  // namespace

BodyCharset ChooseBodyCharset(std::string_view body, std::string_view contentType) {
  for (const ByteOrderMark& mark : kByteOrderMarks)
    if (body.starts_with(mark.bytes)) return {{mark.family, nullptr}, mark.bytes.size()};
  if (const std::optional<Charset> charset = CharsetForLabel(CharsetFromContentType(contentType)))
    return {*charset};
  // "<?x" spelt in UTF-16 can only be UTF-16, whatever it goes on to say.
  if (body.starts_with(std::string_view("<\0?\0x\0", 6))) return {{CharsetFamily::Utf16Le, nullptr}};
  if (body.starts_with(std::string_view("\0<\0?\0x", 6))) return {{CharsetFamily::Utf16Be, nullptr}};
  if (const std::optional<Charset> charset = CharsetForLabel(CharsetFromMeta(body))) {
    // x-user-defined is only meant for scripts' binary data.
    if (charset->family == CharsetFamily::UserDefined) return {{CharsetFamily::SingleByte, "windows-1252"}};
    return {NotUtf16(*charset)};
  }
  if (const std::optional<Charset> charset = CharsetForLabel(CharsetFromXmlDeclaration(body)))
    return {NotUtf16(*charset)};
  // No source named a known label, so the body is read as UTF-8 with no mark to skip.
  return {{CharsetFamily::Utf8, nullptr}};
}

std::string CharsetName(const Charset& charset) {
  const char* const name = RowOf(charset.family).name;
  // A family whose row has no name takes the charset's own name. For example, if the row has none,
  // {SingleByte, "windows-1252"} gives "windows-1252". The result is "?" when neither name is set.
  return name != nullptr ? name : charset.name != nullptr ? charset.name : "?";
}

ConversionStatus DecodeBodyInPlace(std::string& body, const BodyCharset& chosen,
                                   const ConversionLimits& limits) {
  return ConvertToCp936InPlace(body, chosen.byteOrderMarkLength, chosen.charset, limits);
}

}  // namespace lichuan
