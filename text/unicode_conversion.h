#pragma once
// Conversion between two character sets through Unicode, with iconv from the
// C library. Malformed input becomes U+FFFD; characters that the target set
// cannot hold become "?". Works in fixed-size chunks, so converting a large
// page costs no more memory than its input and output.

#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// nullopt when iconv knows neither name.
std::optional<std::string> ConvertThroughUnicode(std::string_view input, const char* fromCharset,
                                                 const char* toCharset);

}  // namespace lichuan
