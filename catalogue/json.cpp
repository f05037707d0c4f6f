#include "catalogue/json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "catalogue/control_escape.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace lichuan {
namespace {

// JSON's short escapes, each a character and the letter after the backslash
// that stands for it: written by JsonString, undone by JsonStringValue.
constexpr std::array<std::array<char, 2>, 5> kShortEscapes{
    {{'\t', 't'}, {'\r', 'r'}, {'\n', 'n'}, {'\b', 'b'}, {'\f', 'f'}}};

// The letter that stands for `c`, or 0 when none does.
char EscapeLetter(unsigned c) {
  for (const auto& [character, letter] : kShortEscapes)
    if (static_cast<unsigned char>(character) == c) return letter;
  return 0;
}

// The character `letter` stands for, or 0 when it is no short escape.
char EscapedCharacter(char letter) {
  for (const auto& [character, escapeLetter] : kShortEscapes)
    if (escapeLetter == letter) return character;
  return 0;
}

// \uXXXX for `value`.
std::string UnicodeEscape(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
  return buffer;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  control_escape::Walk(utf8, out, [&out](char kind, unsigned value, std::string_view bytes) {
    if (kind == 'b') {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (kind == 'x') {
      if (const char letter = EscapeLetter(value); letter != 0) {
        out += '\\';
        out += letter;
      } else {
        out += UnicodeEscape(value);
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

namespace json_scan {
namespace {

constexpr int kMaxDepth = 64;

bool SkipLiteral(std::string_view text, size_t& at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// Whether any of the eight bytes at `bytes` is a quote or a backslash.
bool HasQuoteOrBackslash(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // A byte of `word` that is 0 sets its high bit here (and bits above a
  // first such byte may be set too: only whether any is, is asked).
  const auto zeroByte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return (zeroByte(word ^ (kOnes * '"')) | zeroByte(word ^ (kOnes * '\\'))) != 0;
}

bool SkipDigits(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > start;
}

bool SkipNumber(std::string_view text, size_t& at) {
  if (at < text.size() && text[at] == '-') ++at;
  if (!SkipDigits(text, at)) return false;
  if (at < text.size() && text[at] == '.' && (++at, !SkipDigits(text, at))) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!SkipDigits(text, at)) return false;
  }
  return true;
}

}  // namespace

bool SkipString(std::string_view text, size_t& at) {
  if (at >= text.size() || text[at] != '"') return false;
  // Eight bytes at a time up to the next quote or backslash, then byte by
  // byte within those eight: a record is mostly strings. (A raw control
  // character, which this program never writes, is not looked for: the
  // structure around the strings is what a torn line breaks.)
  for (++at;;) {
    while (at + 8 <= text.size() && !HasQuoteOrBackslash(text.data() + at)) at += 8;
    while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
    if (at >= text.size()) return false;
    if (text[at++] == '"') return true;
    if (at >= text.size()) return false;
    const char escaped = text[at++];
    if (escaped == 'u') {
      if (at + 4 > text.size()) return false;
      for (int k = 0; k < 4; ++k)
        if (HexDigitValue(text[at + k]) < 0) return false;
      at += 4;
    } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
      return false;
    }
  }
}

bool SkipValue(std::string_view text, size_t& at, int depth) {
  SkipSpace(text, at);
  if (at >= text.size() || depth > kMaxDepth) return false;
  switch (text[at]) {
    case '"': return SkipString(text, at);
    case 't': return SkipLiteral(text, at, "true");
    case 'f': return SkipLiteral(text, at, "false");
    case 'n': return SkipLiteral(text, at, "null");
    case '{':
    case '[': {
      const bool object = text[at] == '{';
      const char close = object ? '}' : ']';
      ++at;
      SkipSpace(text, at);
      if (at < text.size() && text[at] == close) {
        ++at;
        return true;
      }
      for (;;) {
        if (object) {
          SkipSpace(text, at);
          if (!SkipString(text, at)) return false;
          SkipSpace(text, at);
          if (at >= text.size() || text[at] != ':') return false;
          ++at;
        }
        if (!SkipValue(text, at, depth + 1)) return false;
        SkipSpace(text, at);
        if (at >= text.size()) return false;
        if (text[at] == close) {
          ++at;
          return true;
        }
        if (text[at] != ',') return false;
        ++at;
      }
    }
    default: return SkipNumber(text, at);
  }
}

}  // namespace json_scan

std::optional<std::string> JsonStringValue(std::string_view raw) {
  size_t at = 0;
  if (!json_scan::SkipString(raw, at) || at != raw.size()) return std::nullopt;
  std::string out;
  out.reserve(raw.size());
  const std::string_view inside = raw.substr(1, raw.size() - 2);
  for (size_t i = 0; i < inside.size(); ++i) {
    // The bytes up to the next escape, copied at once.
    const size_t escape = std::min(inside.find('\\', i), inside.size());
    out.append(inside, i, escape - i);
    if ((i = escape) == inside.size()) break;
    const char escaped = inside[++i];
    if (escaped == 'u') {
      const auto unit = [&](size_t from) {
        std::uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
          value = value * 16 + static_cast<std::uint32_t>(HexDigitValue(inside[from + k]));
        return value;
      };
      std::uint32_t code = unit(i + 1);
      i += 4;
      if (code >= 0xD800 && code <= 0xDBFF && i + 6 < inside.size() && inside[i + 1] == '\\' &&
          inside[i + 2] == 'u') {
        const std::uint32_t low = unit(i + 3);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
      }
      if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate
      AppendUtf8(code, out);
    } else if (const char character = EscapedCharacter(escaped); character != 0) {
      out += character;
    } else {
      out += escaped;  // a quote, a backslash or a slash
    }
  }
  return out;
}

namespace {

// Appends the value at `at` to `out` as CanonicalJson writes it; false
// where SkipValue would be.
bool AppendCanonical(std::string_view text, size_t& at, std::string& out, int depth) {
  using namespace json_scan;
  SkipSpace(text, at);
  if (at >= text.size() || depth > kMaxDepth) return false;
  const size_t start = at;
  switch (text[at]) {
    case '"': {
      if (!SkipString(text, at)) return false;
      out += JsonString(JsonStringValue(text.substr(start, at - start)).value_or(""));
      return true;
    }
    case '{':
    case '[': {
      const bool object = text[at] == '{';
      const char close = object ? '}' : ']';
      out += text[at++];
      SkipSpace(text, at);
      if (at < text.size() && text[at] == close) {
        out += text[at++];
        return true;
      }
      for (;;) {
        if (object) {
          SkipSpace(text, at);
          if (at >= text.size() || text[at] != '"' || !AppendCanonical(text, at, out, depth + 1))
            return false;
          SkipSpace(text, at);
          if (at >= text.size() || text[at] != ':') return false;
          out += text[at++];
        }
        if (!AppendCanonical(text, at, out, depth + 1)) return false;
        SkipSpace(text, at);
        if (at >= text.size() || (text[at] != close && text[at] != ',')) return false;
        out += text[at];
        if (text[at++] == close) return true;
      }
    }
    default:
      if (!SkipValue(text, at, depth)) return false;
      out.append(text, start, at - start);
      return true;
  }
}

}  // namespace

std::optional<std::string> CanonicalJson(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  if (!AppendCanonical(text, at, out, 0)) return std::nullopt;
  json_scan::SkipSpace(text, at);
  if (at != text.size()) return std::nullopt;
  return out;
}

std::optional<long long> JsonIntegerValue(std::string_view raw) {
  if (raw.empty() || raw.size() > 18) return std::nullopt;
  size_t at = raw[0] == '-' ? 1 : 0;
  if (at == raw.size()) return std::nullopt;
  long long value = 0;
  for (; at < raw.size(); ++at) {
    if (raw[at] < '0' || raw[at] > '9') return std::nullopt;
    value = value * 10 + (raw[at] - '0');
  }
  return raw[0] == '-' ? -value : value;
}

}  // namespace lichuan
