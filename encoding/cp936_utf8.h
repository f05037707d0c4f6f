#pragma once
// Conversion between CP936, the code page every Text is held in whatever the
// system's own, and UTF-8 (terminals, windows, URLs).

#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

// A byte or pair of bytes that makes no character becomes "?".
std::string Utf8FromCp936(std::string_view text);

// What a person typed, in CP936: nullopt when the input is not UTF-8 or holds
// a character CP936 cannot hold, so that nothing typed is ever silently
// replaced.
std::optional<Text> ExactCp936FromUtf8(std::string_view utf8);

}  // namespace lichuan
