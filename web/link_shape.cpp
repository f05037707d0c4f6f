#include "web/link_shape.h"

#include "encoding/cp936_utf8.h"
#include "text/text_operations.h"

namespace lichuan {
namespace {

constexpr size_t kShownCutBytes = 80;

// A space, a control character, a quote or an angle bracket: none stands in
// a link as a page's markup holds it.
bool OutOfPlace(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

// No byte out of place, and no ")" without its "(": what a script call leaves
// when a marker cut past its string argument (`…/1.zip", 3000); track("dl`).
bool Clean(std::string_view text) {
  int open = 0;
  for (const char c : text) {
    if (OutOfPlace(c)) return false;
    if (c == '(') ++open;
    if (c == ')' && --open < 0) return false;
  }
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

// //host[:port] then a path, a query or a fragment ("/", "?" or "#"), the
// whole of it clean.
bool IsAuthorityAndRest(std::string_view afterScheme) {
  if (!StartsWithIgnoringCase(afterScheme, "//")) return false;
  const std::string_view rest = afterScheme.substr(2);
  const size_t end = rest.find_first_of("/?#");
  if (end == std::string_view::npos) return false;
  std::string_view authority = rest.substr(0, end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return IsHostAndPort(authority) && Clean(rest);
}

// scheme://host[:port] and a path or query, for one of `schemes`.
bool IsAbsoluteAddress(std::string_view cut, std::initializer_list<std::string_view> schemes) {
  for (const std::string_view scheme : schemes)
    if (StartsWithIgnoringCase(cut, scheme)) return IsAuthorityAndRest(cut.substr(scheme.size()));
  return false;
}

std::string Reason(std::string_view cut) {
  const std::string_view shown = WholeCharacterPrefix(cut, kShownCutBytes);
  return "cut text is not a link: " + Utf8FromCp936(shown) + (shown.size() < cut.size() ? "\u2026" : "");
}

}  // namespace

std::string WhyNotALink(int hop, std::string_view cut) {
  if (hop == 3) {
    if (IsAbsoluteAddress(cut, {"http:", "https:", "ftp:"})) return "";
    return Reason(cut);
  }
  // A path on the site, an absolute http(s) address, or one relative to the
  // page's scheme ("//host/path"), as a browser follows it.
  const bool path = !cut.empty() && cut[0] == '/' && (cut.size() < 2 || cut[1] != '/') && Clean(cut);
  if (cut.size() <= kMaxSitePathBytes &&
      (path || IsAbsoluteAddress(cut, {"http:", "https:"}) || IsAuthorityAndRest(cut)))
    return "";
  return Reason(cut);
}

}  // namespace lichuan
