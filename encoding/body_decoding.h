#pragma once
// Turns the bytes of a response body into a Text in CP936, with the
// character set chosen as browsers choose it: a byte-order mark, else the
// Content-Type header's charset, else "<?x" in UTF-16, a <meta> declaration
// in the first 1024 bytes or an XML declaration, else UTF-8. Only labels
// browsers know count. The result ends at the first NUL, as every Text does.

#include <string>
#include <string_view>

#include "encoding/charset_conversion.h"
#include "text/text_operations.h"

namespace lichuan {

// The charset the body is decoded from, and the number of bytes of
// byte-order mark in front of it.
struct BodyCharset {
  Charset charset;
  size_t byteOrderMarkLength = 0;
};
BodyCharset ChooseBodyCharset(std::string_view body, std::string_view contentType);

// The charset's name as the Encoding Standard writes it: "UTF-8", "gb18030",
// "windows-1252", ...
std::string CharsetName(const Charset& charset);

// Turns `body` itself into the Text, from the charset ChooseBodyCharset
// chose for it: UTF-8, gbk and the other charsets whose text never grows are
// converted in the buffer the body was received in. On failure `body` is
// left empty.
ConversionStatus DecodeBodyInPlace(std::string& body, const BodyCharset& chosen,
                                   const ConversionLimits& limits);

}  // namespace lichuan
