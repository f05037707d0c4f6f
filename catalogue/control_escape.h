#pragma once
// Text from pages and from the input, made safe to show: nothing a terminal
// would act on (escape sequences, carriage returns, line breaks), nothing
// that would reorder what is shown (bidirectional controls) and nothing that
// would split a tab-separated record or a JSON line.

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace lichuan {

// UTF-8 with control characters (C0, DEL, C1) written as C escapes (\t, \r,
// \n, \x1b, \u009b), the bidirectional controls (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and the line and paragraph separators (U+2028,
// U+2029) as \uXXXX too, a backslash as "\\" so that the escapes stay
// unambiguous, and bytes that are not UTF-8 as \xNN.
std::string EscapeControls(std::string_view utf8);

// EscapeControls undone: \t, \r, \n, \\, \xNN and \uXXXX back to what
// they stand for; a backslash before anything else stands for that.
std::string UnescapeControls(std::string_view escaped);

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

// What EscapeControls and JsonString (catalogue/json.h) share: which
// characters are escaped, and the walk that finds them.
namespace control_escape {

// Characters shown escaped: the C0 and C1 controls and DEL, which a terminal
// acts on, and those that reorder or break the text around them without
// showing themselves (the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators): "invoice\u202epiz.exe"
// must not read as a .zip.
constexpr bool IsControl(unsigned c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends to `out` the runs of printable ASCII in `utf8` but quotes and
// backslashes, copied whole, and calls emit(kind, value, bytes) for each
// other piece: kind 'c' a character to copy (a quote or a backslash among
// them), 'x' a character IsControl escapes (its code point in `value`), 'b'
// a byte that is not UTF-8.
template <typename Emit>
void Walk(std::string_view utf8, std::string& out, Emit emit) {
  while (!utf8.empty()) {
    size_t plain = 0;
    while (plain < utf8.size()) {
      const char c = utf8[plain];
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
      ++plain;
    }
    out.append(utf8.data(), plain);
    utf8.remove_prefix(plain);
    if (utf8.empty()) break;
    const size_t length = Utf8SequenceLength(utf8);
    if (length == 0) {
      emit('b', static_cast<unsigned char>(utf8[0]), utf8.substr(0, 1));
      utf8.remove_prefix(1);
      continue;
    }
    const auto codePoint = static_cast<unsigned>(Utf8CodePoint(utf8, length));
    emit(IsControl(codePoint) ? 'x' : 'c', codePoint, utf8.substr(0, length));
    utf8.remove_prefix(length);
  }
}

}  // namespace control_escape

}  // namespace lichuan
