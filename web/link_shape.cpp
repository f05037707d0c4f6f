#include "web/link_shape.h"

#include "encoding/cp936_utf8.h"
#include "text/text_operations.h"

namespace lichuan {
namespace {

constexpr size_t kShownCutBytes = 80;

// A space, a control character, a quote or an angle bracket.
bool OutOfPlace(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool Clean(std::string_view text) {
  for (const char c : text)
    if (OutOfPlace(c)) return false;
  return true;
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// After any user name and password: a host name (letters, digits, "-", ".", "_", or bytes of a name beyond
// ASCII), an IPv4 address among them, or an IPv6 literal in brackets; then
// an optional port.
bool IsHostAndPort(std::string_view authority) {
  size_t hostEnd = 0;
  if (!authority.empty() && authority[0] == '[') {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos || hostEnd < 3) return false;
    for (const char c : authority.substr(1, hostEnd - 1))
      if (!(std::string_view("0123456789abcdefABCDEF:.").find(c) != std::string_view::npos)) return false;
    ++hostEnd;
  } else {
    while (hostEnd < authority.size() && authority[hostEnd] != ':') {
      const char c = authority[hostEnd];
      if (!(IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' ||
            static_cast<unsigned char>(c) >= 0x80))
        return false;
      ++hostEnd;
    }
    if (hostEnd == 0) return false;
  }
  if (hostEnd == authority.size()) return true;
  if (authority[hostEnd] != ':' || hostEnd + 1 == authority.size() || authority.size() - hostEnd > 6)
    return false;
  for (const char c : authority.substr(hostEnd + 1))
    if (c < '0' || c > '9') return false;
  return true;
}

// scheme://host[:port]/path, for one of `schemes`; `cleanPath` asks the
// whole address to be free of spaces, quotes and angle brackets.
bool IsAbsoluteAddress(std::string_view cut, std::initializer_list<std::string_view> schemes,
                       bool cleanPath) {
  for (const std::string_view scheme : schemes) {
    if (!StartsWithIgnoringCase(cut, scheme)) continue;
    const std::string_view rest = cut.substr(scheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view authority = rest.substr(0, slash);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return IsHostAndPort(authority) && (!cleanPath || Clean(rest));
  }
  return false;
}

std::string Reason(std::string_view cut) {
  const std::string_view shown = WholeCharacterPrefix(cut, kShownCutBytes);
  return "cut text is not a link: " + Utf8FromCp936(shown) + (shown.size() < cut.size() ? "\u2026" : "");
}

}  // namespace

std::string WhyNotALink(int hop, std::string_view cut) {
  if (hop == 3) {
    if (IsAbsoluteAddress(cut, {"http://", "https://", "ftp://"}, false)) return "";
    return Reason(cut);
  }
  if (cut.size() <= kMaxSitePathBytes && ((!cut.empty() && cut[0] == '/' && Clean(cut)) ||
                                          IsAbsoluteAddress(cut, {"http://", "https://"}, true)))
    return "";
  return Reason(cut);
}

}  // namespace lichuan
