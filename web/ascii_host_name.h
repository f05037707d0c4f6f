#pragma once
// A host as DNS and the Host header take it: ASCII hosts (IPv6 literals
// among them) as they are, an international one converted to Punycode
// (UTS #46, non-transitional) as browsers convert it. On Windows the request
// component converts hosts itself, and a host stays as it is spelt.

#include <string>
#include <string_view>

namespace lichuan {

// Appends `host` converted to `out`; false, with the reason (UTF-8) in
// `failure`, when it cannot be converted.
bool AppendAsciiHost(std::string_view host, std::string& out, std::string& failure);

// The host converted, or "" when it cannot be.
inline std::string AsciiHostName(std::string_view host) {
  std::string ascii, failure;
  return AppendAsciiHost(host, ascii, failure) ? ascii : std::string();
}

}  // namespace lichuan
