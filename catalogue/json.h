#pragma once
// JSON as this program writes it (the records and the journal) and reads it
// back: strings escaped, and, read back, a check that a line is one whole
// JSON object, its top-level members as raw spans, and strings unescaped.
// Fast enough for a million lines a second; no tree is built.

#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// A JSON string literal, quotes included: the characters EscapeControls
// escapes as \uXXXX (or the short escapes), bytes that are not UTF-8 as
// U+FFFD.
std::string JsonString(std::string_view utf8);

// Calls each(key, value) for every member of the JSON object that `line`
// holds, `key` still escaped (without its quotes) and `value` the raw text
// of the value; returns false, part way through, when `line` is not exactly
// one JSON object (a torn line, say).
template <typename Each>
bool ScanJsonObject(std::string_view line, Each&& each);

// The text of a JSON string value (quotes included) unescaped to UTF-8; none
// when `raw` is no string.
std::optional<std::string> JsonStringValue(std::string_view raw);

// A JSON integer; none when `raw` is anything else (null included).
std::optional<long long> JsonIntegerValue(std::string_view raw);

// The JSON value `text` (with whitespace around it or not) as this program
// writes JSON: nothing between the tokens, every string, names too, escaped
// as JsonString escapes it, numbers and literals as they are. None when
// `text` is not one JSON value. A line written by another program, or by
// hand, is printed this way: one line, nothing a terminal acts on.
std::optional<std::string> CanonicalJson(std::string_view text);

namespace json_scan {
// Skips the value at `at` (whitespace before it included); false when there
// is none there, or it is malformed.
bool SkipValue(std::string_view text, size_t& at, int depth);
bool SkipString(std::string_view text, size_t& at);
// Inline: called before and after every token, where there is mostly none.
inline void SkipSpace(std::string_view text, size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
    ++at;
}
}  // namespace json_scan

template <typename Each>
bool ScanJsonObject(std::string_view line, Each&& each) {
  using namespace json_scan;
  size_t at = 0;
  SkipSpace(line, at);
  if (at >= line.size() || line[at] != '{') return false;
  ++at;
  SkipSpace(line, at);
  if (at < line.size() && line[at] == '}') {
    ++at;
  } else {
    for (;;) {
      SkipSpace(line, at);
      const size_t keyStart = at;
      if (!SkipString(line, at)) return false;
      const std::string_view key = line.substr(keyStart + 1, at - keyStart - 2);
      SkipSpace(line, at);
      if (at >= line.size() || line[at] != ':') return false;
      ++at;
      SkipSpace(line, at);
      const size_t valueStart = at;
      if (!SkipValue(line, at, 0)) return false;
      each(key, line.substr(valueStart, at - valueStart));
      SkipSpace(line, at);
      if (at >= line.size()) return false;
      if (line[at] == '}') {
        ++at;
        break;
      }
      if (line[at] != ',') return false;
      ++at;
    }
  }
  SkipSpace(line, at);
  return at == line.size();
}

}  // namespace lichuan
