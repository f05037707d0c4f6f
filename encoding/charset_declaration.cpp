/*
 * Reads charset labels from three places: the Content-Type header, <meta> tags in the first 1024
 * bytes, and an XML declaration that opens the body. Each function returns the label text
 * unresolved, or "" when nothing is found. Only the meta prescan checks labels with
 * CharsetForLabel, so that it can pass over an unknown one and keep scanning. The prescan reads
 * tags through NextAttribute, which shares the position `at` by reference. A tag's attributes are
 * thus consumed before the scan resumes after them.
 */
#include "encoding/charset_declaration.h"

#include <optional>
#include <set>

#include "encoding/web_encodings.h"
#include "text/ascii.h"

namespace lichuan {
namespace {

// ---- The Content-Type header -------------------------------------------

bool IsQuotedStringTokenCodePoint(char c) { return c == '\t' || !IsControlCharacter(c); }

// Strips trailing white space only; it is used alone for the subtype and for unquoted parameter
// values.
std::string_view TrimTrailingHttpWhitespace(std::string_view s) {
  while (!s.empty() && IsHttpWhitespace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimHttpWhitespace(std::string_view s) {
  while (!s.empty() && IsHttpWhitespace(s.front())) s.remove_prefix(1);
  return TrimTrailingHttpWhitespace(s);
}

// An HTTP quoted string starting at the quote at `at`, its value extracted.
std::string QuotedString(std::string_view s, size_t& at) {
  std::string value;
  // Steps past the opening quote.
  ++at;
  while (at < s.size()) {
    const char c = s[at++];
    if (c == '"') break;
    // A backslash takes the next byte literally, so the input "a\"b" gives a"b. A backslash at the
    // very end is kept as itself.
    if (c == '\\') {
      if (at >= s.size()) {
        value += '\\';
        break;
      }
      value += s[at++];
    } else {
      value += c;
    }
  }
  // An unclosed string takes the rest of the input; `at` ends just past the closing quote or at
  // the end.
  return value;
}

// ---- The <meta> prescan ------------------------------------------------

struct Attribute {
  std::string name, value;  // both ASCII-lower-cased
};

// The prescan's "get an attribute" at `at`; nullopt at a ">" or at the end
// of the input, which ends the tag.
std::optional<Attribute> NextAttribute(std::string_view s, size_t& at) {
  while (at < s.size() && (IsAsciiWhitespace(s[at]) || s[at] == '/')) ++at;
  // White space and "/" before a name are skipped, so slashes between attributes count for
  // nothing.
  if (at >= s.size() || s[at] == '>') return std::nullopt;
  Attribute attribute;
  // The name, up to "=", white space, "/" or ">".
  for (;; ++at) {
    if (at >= s.size()) return std::nullopt;
    const char c = s[at];
    // An "=" as the first character belongs to the name. For example, "==x" gives the name "="
    // with the value "x".
    if (c == '=' && !attribute.name.empty()) break;
    if (IsAsciiWhitespace(c)) {
      while (at < s.size() && IsAsciiWhitespace(s[at])) ++at;
      if (at >= s.size()) return std::nullopt;
      // White space after a name ends a valueless attribute unless an "=" follows it.
      if (s[at] != '=') return attribute;
      break;
    }
    // `at` stays on the "/" or ">". A ">" then ends the tag on the next call.
    if (c == '/' || c == '>') return attribute;
    attribute.name += AsciiLower(c);
  }
  ++at;  // past "="
  while (at < s.size() && IsAsciiWhitespace(s[at])) ++at;
  if (at >= s.size()) return std::nullopt;
  const char first = s[at];
  if (first == '"' || first == '\'') {
    // A quoted value runs to the matching quote, even across ">" and white space; an unclosed
    // quote ends the tag.
    for (++at; at < s.size(); ++at) {
      if (s[at] == first) {
        ++at;
        return attribute;
      }
      attribute.value += AsciiLower(s[at]);
    }
    return std::nullopt;
  }
  // name=> gives an empty value and leaves `at` on the ">".
  if (first == '>') return attribute;
  for (; at < s.size(); ++at) {
    if (IsAsciiWhitespace(s[at]) || s[at] == '>') return attribute;
    attribute.value += AsciiLower(s[at]);
  }
  return std::nullopt;
}

bool IsKnownLabel(std::string_view label) { return CharsetForLabel(label).has_value(); }

// "Extracting a character encoding from a meta element": the label after
// "charset=" in a content attribute, or nullopt.
std::optional<std::string> LabelFromContent(std::string_view s) {
  for (size_t at = 0;;) {
    size_t found = std::string_view::npos;
    // A case-insensitive search for "charset" from `at`; the bound i + 7 <= size keeps all seven
    // letters in range.
    for (size_t i = at; i + 7 <= s.size(); ++i)
      if (StartsWithIgnoringCase(s.substr(i), "charset")) {
        found = i;
        break;
      }
    if (found == std::string_view::npos) return std::nullopt;
    at = found + 7;
    while (at < s.size() && IsAsciiWhitespace(s[at])) ++at;
    // With no "=" after "charset", the search resumes past it. For example, "charsetX
    // charset=utf-8" finds "utf-8".
    if (at >= s.size() || s[at] != '=') continue;
    ++at;
    while (at < s.size() && IsAsciiWhitespace(s[at])) ++at;
    if (at >= s.size()) return std::nullopt;
    const char first = s[at];
    if (first == '"' || first == '\'') {
      const size_t close = s.find(first, at + 1);
      // An unmatched quote gives no label, not the rest of the string.
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(s.substr(at + 1, close - at - 1));
    }
    size_t end = at;
    while (end < s.size() && !IsAsciiWhitespace(s[end]) && s[end] != ';') ++end;
    return std::string(s.substr(at, end - at));
  }
}

// The attributes of a <meta> starting at `at`: the label it declares, or ""
// when it declares none or one the web does not know (the prescan goes on).
std::string MetaDeclaration(std::string_view s, size_t& at) {
  // Only the first occurrence of each attribute name is used.
  std::set<std::string> seen;
  bool gotPragma = false;
  // needPragma stays unset when neither content nor charset declared anything. It is true when the
  // label came from content, which then also needs http-equiv="content-type".
  std::optional<bool> needPragma;
  enum class Found { Nothing, Unknown, Label } found = Found::Nothing;
  std::string label;
  while (const std::optional<Attribute> attribute = NextAttribute(s, at)) {
    if (!seen.insert(attribute->name).second) continue;
    if (attribute->name == "http-equiv") {
      if (attribute->value == "content-type") gotPragma = true;
    } else if (attribute->name == "content") {
      const std::optional<std::string> fromContent = LabelFromContent(attribute->value);
      // A content label is kept only if no label was found before it. A later charset attribute
      // still replaces it.
      if (fromContent && found == Found::Nothing) {
        found = IsKnownLabel(*fromContent) ? Found::Label : Found::Unknown;
        label = *fromContent;
        needPragma = true;
      }
    } else if (attribute->name == "charset") {
      found = IsKnownLabel(attribute->value) ? Found::Label : Found::Unknown;
      label = attribute->value;
      needPragma = false;
    }
  }
  // A tag cut off by the end of the bytes scanned declares nothing.
  if (at >= s.size() || !needPragma || (*needPragma && !gotPragma) || found != Found::Label) return {};
  return label;
}

}  // namespace

std::string CharsetFromContentType(std::string_view contentType) {
  const std::string_view s = TrimHttpWhitespace(contentType);
  const size_t slash = s.find('/');
  // Type and subtype must be HTTP tokens around the first "/"; otherwise the value does not parse
  // and "" is returned.
  if (slash == std::string_view::npos || !IsHttpToken(s.substr(0, slash))) return {};
  // `at` sits on each parameter's ";", or at the end.
  size_t at = std::min(s.find(';', slash), s.size());
  if (!IsHttpToken(TrimTrailingHttpWhitespace(s.substr(slash + 1, at - slash - 1)))) return {};
  std::optional<std::string> charset;
  while (at < s.size()) {
    ++at;  // past ";"
    while (at < s.size() && IsHttpWhitespace(s[at])) ++at;
    const size_t nameEnd = std::min(s.find_first_of(";=", at), s.size());
    const std::string name = AsciiLowercase(s.substr(at, nameEnd - at));
    at = nameEnd;
    // A parameter with no "=" is skipped.
    if (at < s.size() && s[at] == ';') continue;
    if (at >= s.size()) break;
    ++at;  // past "="
    if (at >= s.size()) break;
    std::string value;
    if (s[at] == '"') {
      value = QuotedString(s, at);
      // Anything between the closing quote and the next ";" is dropped.
      at = std::min(s.find(';', at), s.size());
    } else {
      const size_t valueEnd = std::min(s.find(';', at), s.size());
      value = std::string(TrimTrailingHttpWhitespace(s.substr(at, valueEnd - at)));
      at = valueEnd;
      // An empty unquoted value is skipped. An empty quoted value still sets `charset`, so any
      // later charset parameter is ignored.
      if (value.empty()) continue;
    }
    bool valueOk = true;
    for (const char c : value) valueOk = valueOk && IsQuotedStringTokenCodePoint(c);
    // Only the first charset parameter with a value free of control characters other than tab is
    // kept.
    if (name == "charset" && IsHttpToken(name) && valueOk && !charset) charset = value;
  }
  return charset.value_or("");
}

std::string CharsetFromMeta(std::string_view body) {
  // Only the first 1024 bytes are scanned, so a tag cut off there declares nothing.
  const std::string_view s = body.substr(0, 1024);
  for (size_t at = 0; at < s.size(); ++at) {
    if (s[at] != '<') continue;
    if (s.substr(at).starts_with("<!--")) {
      // To the ">" of the first "-->"; "<!-->" is a whole comment.
      const size_t end = s.find("-->", at + 2);
      if (end == std::string_view::npos) return {};
      // `at` lands on the ">", and the loop's increment moves past it.
      at = end + 2;
    } else if (StartsWithIgnoringCase(s.substr(at), "<meta") && at + 5 < s.size() &&
               (IsAsciiWhitespace(s[at + 5]) || s[at + 5] == '/')) {
      at += 5;
      if (std::string label = MetaDeclaration(s, at); !label.empty()) return label;
      // A meta tag cut off by the end of the scanned bytes ends the prescan.
      if (at >= s.size()) return {};
    } else if (at + 1 < s.size() && (IsAsciiAlpha(s[at + 1]) ||
                                     (s[at + 1] == '/' && at + 2 < s.size() && IsAsciiAlpha(s[at + 2])))) {
      // Another tag: its attributes are read past, so that a quoted ">" or
      // "<meta" inside them counts for nothing.
      at = std::min(s.find_first_of("\t\n\f\r >", at), s.size());
      while (NextAttribute(s, at)) {
      }
      if (at >= s.size()) return {};
    } else if (s.substr(at).starts_with("<!") || s.substr(at).starts_with("</") ||
               s.substr(at).starts_with("<?")) {
      // Covers "<!", "<?" and a "</" not followed by a letter; each runs to the next ">", and a
      // missing ">" ends the scan.
      const size_t end = s.find('>', at + 1);
      if (end == std::string_view::npos) return {};
      at = end;
    }
  }
  return {};
}

std::string CharsetFromXmlDeclaration(std::string_view body) {
  // Only a lowercase "<?xml" at byte 0 counts, with nothing before it.
  if (!body.starts_with("<?xml")) return {};
  const size_t end = body.find('>', 5);
  if (end == std::string_view::npos) return {};
  // The declaration runs up to its first ">", which is excluded; "encoding" is looked for inside
  // it.
  const std::string_view declaration = body.substr(0, end);
  size_t at = declaration.find("encoding", 5);
  if (at == std::string_view::npos) return {};
  // Here every byte up to the space counts as white space.
  const auto skipSpace = [&] {
    while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20) ++at;
  };
  at += 8;
  skipSpace();
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  skipSpace();
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const char quote = declaration[at++];
  // For example, <?xml version="1.0" encoding='gbk'?> gives "gbk".
  const size_t close = declaration.find(quote, at);
  if (close == std::string_view::npos) return {};
  const std::string_view label = declaration.substr(at, close - at);
  for (const char c : label)
    if (static_cast<unsigned char>(c) <= 0x20) return {};
  return std::string(label);
}

}  // namespace lichuan
