#include "web/connection_key.h"

#include <algorithm>

#include "text/ascii.h"
#include "web/address_parts.h"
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
  const AddressParts parts = SplitAddress(utf8);
  if (!parts.hasAuthority) return AsciiLowercase(parts.path.substr(0, parts.path.find('/')));
  const std::string scheme = AsciiLowercase(parts.scheme);
  std::string asciiHost = IsAscii(parts.host) ? std::string(parts.host) : AsciiHostName(parts.host);
  // A host that cannot be converted is refused when fetched; keyed as spelt.
  if (asciiHost.empty()) asciiHost = parts.host;
  asciiHost = AsciiLowercase(asciiHost);
  return scheme + "://" + asciiHost + ":" + PortOf(parts.port.value_or(""), scheme);
}

}  // namespace lichuan
