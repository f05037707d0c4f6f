#include "web/address_parts.h"

namespace lichuan {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Steps through an address a character at a time.
struct Characters {
  std::string_view text;
  bool cp936;

  size_t Next(size_t at) const {
    return at + (cp936 && static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1);
  }
  // Where the first character of `set` in [from, to) is, or `to`.
  size_t FindFirstOf(std::string_view set, size_t from, size_t to) const {
    for (size_t at = from; at < to; at = Next(at))
      if (set.find(text[at]) != kNone) return at;
    return to;
  }
  // Where the last `c` in [from, to) is, or kNone.
  size_t FindLast(char c, size_t from, size_t to) const {
    size_t last = kNone;
    for (size_t at = from; at < to; at = Next(at))
      if (text[at] == c) last = at;
    return last;
  }
  // Where the first `what` starts on a character, or kNone.
  size_t Find(std::string_view what) const {
    for (size_t at = 0; at < text.size(); at = Next(at))
      if (text.substr(at).starts_with(what)) return at;
    return kNone;
  }
};

}  // namespace

AddressParts SplitAddress(std::string_view address, AuthorityStart start, AddressBytes bytes) {
  AddressParts parts;
  const Characters characters{address, bytes == AddressBytes::Cp936};
  const size_t end = address.size();
  size_t pathStart = 0;
  const size_t slashes = characters.Find(start == AuthorityStart::AfterSchemeSlashes ? "://" : "//");
  if (slashes != kNone || start == AuthorityStart::AfterFirstSlashesOrAtStart) {
    parts.hasAuthority = true;
    size_t authorityStart = 0;
    if (slashes != kNone) {
      const size_t doubleSlash = address[slashes] == ':' ? slashes + 1 : slashes;
      parts.scheme = address.substr(0, doubleSlash);
      if (parts.scheme.ends_with(':')) parts.scheme.remove_suffix(1);
      authorityStart = doubleSlash + 2;
    }
    pathStart = characters.FindFirstOf("/?#\\", authorityStart, end);
    parts.authority = address.substr(authorityStart, pathStart - authorityStart);
    size_t hostStart = authorityStart;
    if (const size_t at = characters.FindLast('@', authorityStart, pathStart); at != kNone) {
      parts.userinfo = address.substr(authorityStart, at - authorityStart);
      hostStart = at + 1;
    }
    size_t hostEnd = pathStart;
    const size_t colon = characters.FindLast(':', hostStart, pathStart);
    const size_t bracket = characters.FindLast(']', hostStart, pathStart);
    if (colon != kNone && (bracket == kNone || bracket < colon)) {
      parts.port = address.substr(colon + 1, pathStart - colon - 1);
      hostEnd = colon;
    }
    parts.host = address.substr(hostStart, hostEnd - hostStart);
  }
  const size_t pathEnd = characters.FindFirstOf("?#", pathStart, end);
  parts.path = address.substr(pathStart, pathEnd - pathStart);
  size_t fragmentStart = pathEnd;
  if (pathEnd < end && address[pathEnd] == '?') {
    fragmentStart = characters.FindFirstOf("#", pathEnd + 1, end);
    parts.query = address.substr(pathEnd + 1, fragmentStart - pathEnd - 1);
  }
  if (fragmentStart < end) parts.fragment = address.substr(fragmentStart + 1);
  return parts;
}

}  // namespace lichuan
