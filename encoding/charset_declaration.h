#pragma once
// Where a page declares its character set, read as browsers read it: the
// charset parameter of the Content-Type header, parsed by the MIME Sniffing
// Standard's rules, and the HTML Standard's prescan of the first 1024 bytes
// for a <meta> declaration, then of an XML declaration.

#include <string>
#include <string_view>

namespace lichuan {

// The value of the Content-Type value's first "charset" parameter (quotes
// removed, escapes undone), or "" when it has none or does not parse as a
// MIME type.
std::string CharsetFromContentType(std::string_view contentType);

// The label of the first <meta> in the first 1024 bytes that declares a
// charset the web knows (by charset=, or by http-equiv="content-type"
// together with content=), or "". A declaration naming an unknown label is
// passed over for a later one, as browsers do.
std::string CharsetFromMeta(std::string_view body);

// The label of the encoding="..." of an XML declaration that opens the body
// (<?xml ... ?>, as browsers read it where no <meta> declares one), or "".
std::string CharsetFromXmlDeclaration(std::string_view body);

}  // namespace lichuan
