#pragma once
// An address turned into the URL a browser would send for it: an
// internationalised host converted to Punycode (UTS #46, non-transitional),
// the path and the query percent-encoded with the URL Standard's sets, every
// character outside ASCII as its UTF-8 bytes. Bytes that already stand for
// themselves on the wire, "%" among them, are left as they are.

#include <string>
#include <string_view>

namespace lichuan {

struct RequestUrl {
  std::string url;      // what to request, ASCII only; empty on failure
  std::string failure;  // why the address cannot be requested (UTF-8)
};

// `utf8` is the address as typed or cut from a page, converted to UTF-8.
RequestUrl RequestUrlFor(std::string_view utf8);

}  // namespace lichuan
