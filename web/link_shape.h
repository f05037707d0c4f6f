#pragma once
// Whether what the markers cut looks like what it stands for. A template
// change can leave a marker matching in the wrong place, so that the walk
// cuts a piece of markup instead of a link and goes on with it; a catalogue
// run and the window stop such a hop instead.

#include <string>
#include <string_view>

namespace lichuan {

// Hop 1 and 2 links longer than this are not a path on the site.
inline constexpr size_t kMaxSitePathBytes = 2048;

// Why `cut` (CP936), the link cut at `hop` (1 to 3), is not the shape of a
// link: "" when it is. No link holds a space, a control character, a quote,
// an angle bracket or a ")" without its "(". A hop 1 or 2 link is a path on
// the site (one "/" and then the rest), an absolute http(s) address, or an
// address relative to the page's scheme ("//host/path"), at most
// kMaxSitePathBytes bytes; the final address is an http, https or ftp
// address whose host is a host name or an IP literal, with an optional port
// (and user name), followed by a path, a query or a fragment. The reason is
// "cut text is not a link: " and the cut's first 80 bytes (UTF-8,
// unescaped).
std::string WhyNotALink(int hop, std::string_view cut);

}  // namespace lichuan
