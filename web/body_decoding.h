#pragma once
// Turns the bytes of a response body into a Text in the ANSI code page, the
// way a browser picks the body's character set: the Content-Type header's
// charset, else a byte-order mark, else a <meta> declaration near the top,
// else UTF-8. The result ends at the first NUL, as every Text does.

#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

// The iconv name for a charset label ("gb2312", "UTF-8", ...), or the label
// itself upper-cased when it is not one of the common web labels.
std::string IconvCharsetName(std::string_view label);

// The charset parameter of a Content-Type value, or "".
std::string CharsetFromContentType(std::string_view contentType);

// The charset declared by a <meta charset> or <meta http-equiv> tag in the
// first 1024 bytes, or "".
std::string CharsetFromMeta(std::string_view body);

Text DecodeBody(std::string_view body, std::string_view contentType);

}  // namespace lichuan
