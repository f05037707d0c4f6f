// The Windows request component converts an international host itself; the
// host is kept as it is spelt, one spelling, one key.
#include "web/ascii_host_name.h"

namespace lichuan {

bool AppendAsciiHost(std::string_view host, std::string& out, std::string&) {
  out += host;
  return true;
}

}  // namespace lichuan
