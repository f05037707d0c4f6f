#pragma once
// The server an address's requests go to, spelt one way whatever way the
// address spells it: what connections are shared by, and so what limits
// per host count against. "HTTP://u@Example.COM/a?q" and
// "http://example.com:80/b" are both "http://example.com:80".

#include <string>
#include <string_view>

namespace lichuan {

// Scheme and host in lower case, an international host converted to
// Punycode, the port given or the scheme's default (80, 443), user
// information, path, query and fragment dropped. `utf8` is an address as
// typed or as sent. An address without "://" keys as itself, lower-cased,
// up to its first "/", "?" or "#".
std::string ConnectionKey(std::string_view utf8);

}  // namespace lichuan
