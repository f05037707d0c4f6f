#pragma once
// Text from pages and from the input, made safe to show: nothing a terminal
// would act on (escape sequences, carriage returns, line breaks), nothing
// that would reorder what is shown (bidirectional controls) and nothing that
// would split a tab-separated record or a JSON line.

#include <string>
#include <string_view>

namespace lichuan {

// UTF-8 with control characters (C0, DEL, C1) written as C escapes (\t, \r,
// \n, \x1b, \u009b), the bidirectional controls (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and the line and paragraph separators (U+2028,
// U+2029) as \uXXXX too, a backslash as "\\" so that the escapes stay
// unambiguous, and bytes that are not UTF-8 as \xNN.
std::string EscapeControls(std::string_view utf8);

// The same, cut after `limit` bytes of input with "..." appended, for echoing
// text that may be very long.
std::string EscapeControls(std::string_view utf8, size_t limit);

// Addresses and links as a person is shown them, in messages, --trace and
// records: up to kShownBytes bytes whole, a longer one cut there (at a
// character's end) and followed by "… (N bytes)". A hostile page can make a
// link as long as itself; nobody reads past the start of one.
inline constexpr size_t kShownBytes = 200;
std::string ShownUtf8(std::string_view utf8);
// The same for text in CP936, converted to UTF-8; only what is shown is
// converted.
std::string ShownCp936(std::string_view text);

// A JSON string literal, quotes included: the characters EscapeControls
// escapes as \uXXXX (or the short escapes), bytes that are not UTF-8 as
// U+FFFD.
std::string JsonString(std::string_view utf8);

}  // namespace lichuan
