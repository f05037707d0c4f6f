// CP936 converted as Windows converts it, from tables: no input makes either
// direction slow.
#include "encoding/charset_conversion.h"
#include "encoding/code_page_tables.h"
#include "encoding/cp936_utf8.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace lichuan {

// As MultiByteToWideChar(936) reads it: a lead byte and any trail byte but
// NUL are one character, "?" when they make none; a lead byte before NUL or
// at the end is "?" on its own.
std::string Utf8FromCp936(std::string_view text) {
  const Cp936& cp936 = Cp936::Get();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (const char32_t single = cp936.Single(b); single != 0 || b == 0) {
      AppendUtf8(single, out);
    } else if (i + 1 < text.size() && text[i + 1] != '\0') {
      const char32_t pair = cp936.Pair(b, static_cast<unsigned char>(text[++i]));
      AppendUtf8(pair != 0 ? pair : U'?', out);
    } else {
      out += '?';
    }
  }
  return out;
}

std::optional<Text> ExactCp936FromUtf8(std::string_view utf8) {
  // ASCII is the same bytes in both: most addresses are, and need no walk.
  if (IsAscii(utf8)) return Text(utf8);
  const Cp936& cp936 = Cp936::Get();
  Text out(2 * utf8.size() + 1, '\0');
  char* next = out.data();
  // A malformed sequence decodes to U+FFFD, which CP936 does not hold.
  for (const char32_t cp : DecodeToCodePoints(utf8, {CharsetFamily::Utf8, nullptr})) {
    if (!cp936.Holds(cp)) return std::nullopt;
    next = cp936.Write(cp, next);
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

}  // namespace lichuan
