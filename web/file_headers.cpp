/*
 * Parses file response headers into plain values. It takes the file name from Content-Disposition,
 * preferring a decodable filename* over filename. It reads sizes from Content-Length and
 * Content-Range, and media types from Content-Type. It also splits comma lists, pulls values out
 * of raw header lines and falls back to an address's last path segment as a name. Names come back
 * as UTF-8; unparsable input gives an empty string or no value rather than an error.
 */
#include "web/file_headers.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/ascii.h"
#include "text/utf8.h"
#include "web/percent_encoding.h"

namespace lichuan {
namespace {

// Carriage returns and line feeds are stripped as well as blanks, since raw header lines may keep
// them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsSpaceOrTab(text.front()) || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (IsSpaceOrTab(text.back()) || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Each byte becomes its own code point: byte 0xE9 becomes U+00E9, appended as two UTF-8 bytes.
std::string Utf8FromLatin1(std::string_view text) {
  std::string out;
  for (const char c : text) AppendUtf8(static_cast<unsigned char>(c), out);
  return out;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// The parameters after the disposition type: name=token or name="quoted",
// separated by ';'. A quoted string may hold ';'; a backslash quotes the
// character after it.
std::vector<Parameter> Parameters(std::string_view value) {
  std::vector<Parameter> parameters;
  // Starting at the first ';' skips the disposition type; a value without ';' has no parameters.
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past ';'
    while (i < value.size() && IsSpaceOrTab(value[i])) ++i;
    const size_t nameStart = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    Parameter parameter;
    for (const char c : Trim(value.substr(nameStart, i - nameStart))) parameter.name += AsciiLower(c);
    // A parameter without a value is dropped, not pushed; the loop's increment then steps past the
    // ';'.
    if (i >= value.size() || value[i] == ';') {
      continue;  // a parameter without a value
    }
    ++i;  // past '='
    while (i < value.size() && IsSpaceOrTab(value[i])) ++i;
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        // A backslash keeps the next character literally, so `a\"b` gives a"b.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        parameter.value += value[i];
      }
      if (i < value.size()) ++i;  // past the closing quote
      // Text between the closing quote and the next ';' is ignored: `"a"b` gives a.
      i = value.find(';', i);
    } else {
      const size_t end = value.find(';', i);
      parameter.value = std::string(Trim(value.substr(i, end == std::string_view::npos ? end : end - i)));
      i = end;
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// An RFC 5987 ext-value: charset'language'percent-encoded bytes, as UTF-8;
// empty when the charset is neither UTF-8 nor ISO-8859-1 or the bytes are
// not in it.
std::string ExtendedValue(std::string_view value) {
  // For example, UTF-8''na%C3%AFve.txt has charset UTF-8 and an empty language, which is ignored.
  // Its bytes decode to naïve.txt.
  const size_t first = value.find('\'');
  if (first == std::string_view::npos) return "";
  const size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return "";
  const std::string_view charset = Trim(value.substr(0, first));
  const std::string bytes = PercentDecoded(value.substr(second + 1));
  // Invalid UTF-8 gives empty, so ContentDispositionName falls back to the plain filename.
  if (EqualsIgnoringCase(charset, "utf-8")) return IsUtf8(bytes) ? bytes : "";
  if (EqualsIgnoringCase(charset, "iso-8859-1")) return Utf8FromLatin1(bytes);
  return "";
}

}  // namespace

std::string ContentDispositionName(std::string_view value) {
  std::string extended;
  std::string plain;
  for (const Parameter& parameter : Parameters(value)) {
    // Only the first of each parameter counts, and filename* wins only when it decodes to
    // something non-empty.
    if (parameter.name == "filename*" && extended.empty())
      extended = ExtendedValue(parameter.value);
    else if (parameter.name == "filename" && plain.empty())
      plain = IsUtf8(parameter.value) ? parameter.value : Utf8FromLatin1(parameter.value);
  }
  return extended.empty() ? plain : extended;
}

std::optional<long long> ContentLengthValue(std::string_view value) {
  value = Trim(value);
  // Eighteen digits at most keeps the accumulation below the long long limit. No sign or inner
  // blanks are accepted.
  if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  long long number = 0;
  for (const char c : value) number = number * 10 + (c - '0');
  return number;
}

std::optional<long long> ContentRangeTotal(std::string_view value) {
  value = Trim(value);
  // The unit must be "bytes" followed by a space or tab; "bytes 0-0/5000" gives 5000.
  if (value.size() < 6 || !EqualsIgnoringCase(value.substr(0, 5), "bytes") || !IsSpaceOrTab(value[5]))
    return std::nullopt;
  const size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = Trim(value.substr(6, slash - 6));
  const size_t dash = range.find('-');
  // The range must be "*" or two digit runs around a dash. A total of "*" gives no value through
  // ContentLengthValue.
  if (range != "*" && (dash == std::string_view::npos || !ContentLengthValue(range.substr(0, dash)) ||
                       !ContentLengthValue(range.substr(dash + 1))))
    return std::nullopt;
  return ContentLengthValue(value.substr(slash + 1));
}

std::string MediaType(std::string_view value) {
  // Unlike MimeEssence, nothing is validated here: whatever precedes the first ';' is trimmed and
  // lower-cased.
  const std::string_view type = Trim(value.substr(0, value.find(';')));
  std::string lower;
  for (const char c : type) lower += AsciiLower(c);
  return lower;
}

namespace {

// The elements of header values split at commas, as the Fetch Standard's
// "get, decode, and split" has it: a comma inside a quoted string (where a
// backslash quotes the next character) does not split; each element trimmed.
std::vector<std::string_view> SplitAtCommas(const std::vector<std::string>& values) {
  std::vector<std::string_view> elements;
  for (const std::string& value : values) {
    size_t start = 0;
    bool quoted = false;
    // Running to i == size emits the last element; an empty value still yields one empty element.
    for (size_t i = 0; i <= value.size(); ++i) {
      if (i == value.size() || (!quoted && value[i] == ',')) {
        elements.push_back(Trim(std::string_view(value).substr(start, i - start)));
        start = i + 1;
      } else if (value[i] == '"') {
        quoted = !quoted;
      } else if (quoted && value[i] == '\\') {
        // Skipping the escaped character keeps `\"` from closing the quoted string.
        ++i;
      }
    }
  }
  return elements;
}

// The essence of a MIME type ("type/subtype" in lower case), or empty when
// `text` does not parse as one.
std::string MimeEssence(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return "";
  const std::string_view type = text.substr(0, slash);
  // With no ';', the computed length is huge and substr clamps it; "Text/HTML; charset=x" gives
  // "text/html".
  const std::string_view subtype = Trim(text.substr(slash + 1, text.find(';', slash) - slash - 1));
  if (!IsHttpToken(type) || !IsHttpToken(subtype)) return "";
  std::string essence;
  for (const char c : type) essence += AsciiLower(c);
  essence += '/';
  for (const char c : subtype) essence += AsciiLower(c);
  return essence;
}

}  // namespace

std::string ExtractedMediaType(const std::vector<std::string>& values) {
  std::string type;
  for (const std::string_view element : SplitAtCommas(values)) {
    std::string essence = MimeEssence(element);
    if (!essence.empty() && essence != "*/*") type = std::move(essence);
  }
  return type;
}

LengthClaim ContentLengthClaim(const std::vector<std::string>& values) {
  LengthClaim claim;
  std::optional<std::string_view> first;
  for (const std::string_view element : SplitAtCommas(values)) {
    if (!first) {
      first = element;
    } else if (element != *first) {
      claim.conflicting = true;
      return claim;
    }
  }
  if (first) claim.size = ContentLengthValue(*first);
  return claim;
}

std::vector<std::string> HeaderLineValues(std::string_view lines, std::string_view name) {
  std::vector<std::string> values;
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    const size_t colon = line.find(':');
    // Lines split at LF with CR removed by Trim. Lines without a colon, such as a status line, are
    // skipped.
    if (colon != std::string_view::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name))
      values.emplace_back(Trim(line.substr(colon + 1)));
  }
  return values;
}

std::string LastPathSegment(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    const size_t path = address.find('/', scheme + 3);
    address = path == std::string_view::npos ? std::string_view() : address.substr(path);
  }
  // With no '/', rfind's npos plus one wraps to 0 and the whole text is kept; "/a/b%20c.zip" gives
  // "b c.zip".
  const std::string_view segment = address.substr(address.rfind('/') + 1);
  std::string decoded = PercentDecoded(segment);
  // A segment that does not decode to valid UTF-8 is returned still percent-encoded.
  return IsUtf8(decoded) ? decoded : std::string(segment);
}

}  // namespace lichuan
