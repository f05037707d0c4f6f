#pragma once
// The ASCII rules the program applies to bytes, each written once: the
// classes of bytes (digits, letters, the kinds of white space, HTTP's token
// bytes, control characters), hexadecimal digits, and case folding of the
// letters A-Z alone.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lichuan {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlphanumeric(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// Tab, line feed, form feed, carriage return and space: white space to HTML
// and to the Encoding Standard's labels.
constexpr bool IsAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
// HTTP's white space: the same without the form feed.
constexpr bool IsHttpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The white space within a header line.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// A byte of an HTTP token: a letter, a digit or one of !#$%&'*+-.^_`|~.
constexpr bool IsHttpTokenCharacter(char c) {
  return IsAsciiAlphanumeric(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
constexpr bool IsHttpToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsHttpTokenCharacter(c)) return false;
  return true;
}

// The value of a hexadecimal digit, either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

inline std::string AsciiLowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// A C0 control character or DEL: never part of an address, and never
// written raw to a terminal or a record.
constexpr bool IsControlCharacter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Whether `a` and `b` are the same but for the case of the letters A-Z.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Whether `text` begins with `prefix`, the letters A-Z matched in either
// case; costs the prefix's length only, whatever the text's.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

// Whether every byte is below 0x80, eight at a time: the decoders' fast path
// skips runs of ASCII with it.
inline bool IsAscii(std::string_view text) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & 0x8080808080808080ull) == 0;
}

inline bool HoldsControlCharacter(std::string_view text) {
  for (const char c : text)
    if (IsControlCharacter(c)) return true;
  return false;
}

}  // namespace lichuan
