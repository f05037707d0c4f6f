#pragma once
// Conversion between UTF-8 (terminals, windows, URLs) and code page 936, the
// ANSI code page of the program's target systems, that every Text is held in
// whatever the system's own. Characters the target cannot hold become "?";
// malformed input becomes U+FFFD (or "?" in the ANSI code page).

#include <optional>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

Text AnsiFromUtf8(std::string_view utf8);
std::string Utf8FromAnsi(std::string_view ansi);

// The same conversion for what a person typed: nullopt when the input is not
// UTF-8 or holds a character the code page cannot hold, so that nothing typed
// is ever silently replaced.
std::optional<Text> ExactAnsiFromUtf8(std::string_view utf8);

}  // namespace lichuan
