#include "web/download_address.h"

#include "text/ascii.h"
#include "web/percent_encoding.h"

namespace lichuan {

std::string WhyNotLaunchable(const Text& address) {
  if (TextLength(address) > kMaxLaunchableAddressLength)
    return "the address is longer than " + std::to_string(kMaxLaunchableAddressLength) + " bytes";
  if (HoldsControlCharacter(address)) return std::string(kControlCharacterReason);
  for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (StartsWithIgnoringCase(address, scheme)) {
      if (TextLength(address) > TextLength(scheme)) return "";
      return "the address has no host";
    }
  }
  return "not an http, https or ftp address";
}

Text AddressForShell(const Text& address) {
  Text out;
  out.reserve(address.size());
  AppendPercentEncoded(out, address, kShellSet);
  return out;
}

}  // namespace lichuan
