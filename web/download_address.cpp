#include "web/download_address.h"

namespace lichuan {

std::string WhyNotLaunchable(const Text& address) {
  if (TextLength(address) > kMaxLaunchableAddressLength)
    return "the address is longer than " + std::to_string(kMaxLaunchableAddressLength) + " bytes";
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "the address holds a control character";
  }
  for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (StartsWithIgnoringCase(address, scheme)) {
      if (TextLength(address) > TextLength(scheme)) return "";
      return "the address has no host";
    }
  }
  return "not an http, https or ftp address";
}

Text AddressForShell(const Text& address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(address.size());
  for (size_t i = 0; i < address.size(); ++i) {
    const auto b = static_cast<unsigned char>(address[i]);
    if (b >= 0x80) {
      // A double-byte character: its second byte may be one of the listed
      // ASCII bytes and must stay as it is.
      out += address.substr(i, 2);
      ++i;
    } else if (b == ' ' || b == '"' || b == '<' || b == '>' || b == '`' || b == '{' || b == '}') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace lichuan
