#include "web/connection_key.h"

#include <algorithm>

#include "text/ascii.h"
#include "web/ascii_host_name.h"

namespace lichuan {
namespace {

// The port as a number without leading zeros; as given when it is none.
std::string PortOf(std::string_view port, std::string_view scheme) {
  if (port.empty()) return scheme == "http" ? "80" : scheme == "https" ? "443" : "";
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::string(port);
  port.remove_prefix(std::min(port.find_first_not_of('0'), port.size() - 1));
  return std::string(port);
}

}  // namespace

std::string ConnectionKey(std::string_view utf8) {
  const size_t schemeEnd = utf8.find("://");
  if (schemeEnd == std::string_view::npos) {
    std::string key(utf8.substr(0, utf8.find_first_of("/?#")));
    key = AsciiLowercase(key);
    return key;
  }
  std::string scheme(utf8.substr(0, schemeEnd));
  scheme = AsciiLowercase(scheme);
  std::string_view authority = utf8.substr(schemeEnd + 3);
  // Where the request address parsing ends the authority; a backslash is a
  // slash to a browser.
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // The port follows the last ":" outside an IPv6 literal's brackets.
  size_t portStart = authority.rfind(':');
  if (portStart != std::string_view::npos && authority.find(']', portStart) != std::string_view::npos)
    portStart = std::string_view::npos;
  const std::string_view host = authority.substr(0, portStart);
  const std::string_view port =
      portStart == std::string_view::npos ? std::string_view() : authority.substr(portStart + 1);
  std::string asciiHost = IsAscii(host) ? std::string(host) : AsciiHostName(host);
  // A host that cannot be converted is refused when fetched; keyed as spelt.
  if (asciiHost.empty()) asciiHost = host;
  asciiHost = AsciiLowercase(asciiHost);
  return scheme + "://" + asciiHost + ":" + PortOf(port, scheme);
}

}  // namespace lichuan
