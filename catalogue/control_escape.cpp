#include "catalogue/control_escape.h"

#include <cstdio>

#include "encoding/cp936_utf8.h"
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
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Characters shown escaped: the C0 and C1 controls and DEL, which a terminal
// acts on, and those that reorder or break the text around them without
// showing themselves (the bidirectional marks, embeddings, overrides and
// isolates, and the line and paragraph separators): "invoice\u202epiz.exe"
// must not read as a .zip.
bool IsControl(unsigned c) {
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

}  // namespace

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  Walk(utf8, out, [&out](char kind, unsigned value, std::string_view bytes) {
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

std::string EscapeControls(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return EscapeControls(utf8);
  // Cut on a character boundary so the cut itself adds no \x escapes.
  return EscapeControls(Utf8Prefix(utf8, limit)) + "...";
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  Walk(utf8, out, [&out](char kind, unsigned value, std::string_view bytes) {
    if (kind == 'b') {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (kind == 'x') {
      switch (value) {
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: out += Hex("\\u%04x", value);
      }
    } else if (value == '"' || value == '\\') {
      out += '\\';
      out += static_cast<char>(value);
    } else {
      out += bytes;
    }
  });
  out += '"';
  return out;
}

namespace {

std::string LengthNote(size_t bytes) { return "\u2026 (" + std::to_string(bytes) + " bytes)"; }

}  // namespace

std::string ShownUtf8(std::string_view utf8) {
  if (utf8.size() <= kShownBytes) return std::string(utf8);
  return std::string(Utf8Prefix(utf8, kShownBytes)) + LengthNote(utf8.size());
}

std::string ShownCp936(std::string_view text) {
  if (text.size() <= kShownBytes) return Utf8FromCp936(text);
  return Utf8FromCp936(WholeCharacterPrefix(text, kShownBytes)) + LengthNote(text.size());
}

}  // namespace lichuan
