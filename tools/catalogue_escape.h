#pragma once
// Text from pages and from the input, made safe to show: nothing a terminal
// would act on (escape sequences, carriage returns, line breaks) and nothing
// that would split a tab-separated record or a JSON line.

#include <string>
#include <string_view>

namespace lichuan {

// UTF-8 with control characters (C0, DEL, C1) written as C escapes (\t, \r,
// \n, \x1b, \u009b), a backslash as "\\" so that the escapes stay unambiguous,
// and bytes that are not UTF-8 as \xNN.
std::string EscapeControls(std::string_view utf8);

// The same, cut after `limit` bytes of input with "..." appended, for echoing
// text that may be very long.
std::string EscapeControls(std::string_view utf8, size_t limit);

// A JSON string literal, quotes included: control characters as \uXXXX (or
// the short escapes), bytes that are not UTF-8 as U+FFFD.
std::string JsonString(std::string_view utf8);

}  // namespace lichuan
