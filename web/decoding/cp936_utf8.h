#pragma once
// Conversion between UTF-8 (terminals, windows, URLs) and CP936, the code
// page every Text is held in whatever the system's own. A character CP936
// cannot hold becomes "?", and so does malformed input in either direction
// (malformed UTF-8 decodes to U+FFFD, which CP936 cannot hold).

#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

Text Cp936FromUtf8(std::string_view utf8);
std::string Utf8FromCp936(std::string_view text);

// The same conversion for what a person typed: nullopt when the input is not
// UTF-8 or holds a character CP936 cannot hold, so that nothing typed is ever
// silently replaced.
std::optional<Text> ExactCp936FromUtf8(std::string_view utf8);

}  // namespace lichuan
