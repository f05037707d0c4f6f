/*
 * Escapes and shortens text for display. EscapeControls drives control_escape::Walk, which copies
 * plain ASCII runs itself and passes every other piece to a callback that picks its escape.
 * UnescapeControls reverses that wording by hand. The limited EscapeControls and ShownUtf8 cut
 * with Utf8Prefix so that no character is split, and ShownCp936 cuts its CP936 text before
 * converting it, so only the shown prefix is converted.
 */
#include "catalogue/control_escape.h"

#include <algorithm>
#include <cstdio>

#include "encoding/cp936_utf8.h"
#include "text/ascii.h"
#include "text/text_operations.h"
#include "text/utf8.h"

namespace lichuan {
namespace {

// The first `limit` bytes of `utf8`, or fewer so as not to end inside a
// character.
std::string_view Utf8Prefix(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return utf8;
  size_t cut = limit;
  while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(utf8[cut]))) --cut;
  return utf8.substr(0, cut);
}

std::string Hex(const char* format, unsigned value) {
  char buffer[16];  // room for any code point, though only controls come here
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  control_escape::Walk(utf8, out, [&out](char kind, unsigned value, std::string_view bytes) {
    // A 'b' byte is not UTF-8, so it is shown by its value as \xNN.
    if (kind == 'b') {
      out += Hex("\\x%02x", value);
    } else if (kind == 'x') {
      switch (value) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += value < 0x80 ? Hex("\\x%02x", value) : Hex("\\u%04x", value);
      }
    } else if (value == '\\') {
      out += "\\\\";
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string UnescapeControls(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing after it and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    const auto hex = [&](size_t digits) {
      unsigned value = 0;
      for (size_t d = 0; d < digits && i + 1 < text.size(); ++d) {
        const char c = text[++i];
        // Reading stops at the end of the text, so a trailing "\x4" gives 4. A character that
        // HexDigitValue gives no value for counts as 0 but is still consumed.
        value = value * 16 + static_cast<unsigned>(std::max(HexDigitValue(c), 0));
      }
      return value;
    };
    if (kind == 't')
      out += '\t';
    else if (kind == 'r')
      out += '\r';
    else if (kind == 'n')
      out += '\n';
    else if (kind == 'x')
      out += static_cast<char>(hex(2));
    else if (kind == 'u')
      AppendUtf8(hex(4), out);  // a C1 control, a direction control or a separator
    else
      out += kind;
  }
  return out;
}

std::string EscapeControls(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return EscapeControls(utf8);
  // Cut on a character boundary so the cut itself adds no \x escapes.
  return EscapeControls(Utf8Prefix(utf8, limit)) + "...";
}

namespace {

// The note gives the whole text's size: a 5000-byte link shows its first 200 bytes or fewer, then
// "… (5000 bytes)".
std::string LengthNote(size_t bytes) { return "\u2026 (" + std::to_string(bytes) + " bytes)"; }

}  // namespace

std::string ShownUtf8(std::string_view utf8) {
  if (utf8.size() <= kShownBytes) return std::string(utf8);
  return std::string(Utf8Prefix(utf8, kShownBytes)) + LengthNote(utf8.size());
}

std::string ShownCp936(std::string_view text) {
  // The cut is made before conversion, so a huge CP936 link costs only about kShownBytes of
  // converting.
  if (text.size() <= kShownBytes) return Utf8FromCp936(text);
  return Utf8FromCp936(WholeCharacterPrefix(text, kShownBytes)) + LengthNote(text.size());
}

}  // namespace lichuan
