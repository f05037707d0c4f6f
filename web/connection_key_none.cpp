// The Windows request component converts an international host itself; the
// key keeps such a host as it is spelt.
#include "web/connection_key.h"

namespace lichuan {

std::string AsciiHostName(std::string_view host) { return std::string(host); }

}  // namespace lichuan
