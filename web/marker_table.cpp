/*
 * Reads and writes the text form of the hop marker table. ParseMarkerTable walks the file line by
 * line: it refuses control bytes other than tab, skips blank and "#" lines, and hands version,
 * expires and site lines to ReadField. Hop lines go to ReadMarker, which undoes the escapes, fills
 * the image host and converts each marker to CP936 into the MarkerTable. The first line that fails
 * ends the parse with its number and reason. FormatMarkerTable works the other way, through View
 * and EscapeMarker, and uses the same kEscapes pairs that Unescape undoes.
 */
#include "web/marker_table.h"

#include <algorithm>

#include "encoding/cp936_utf8.h"
#include "text/ascii.h"
#include "web/utc_time.h"

namespace lichuan {
namespace {

// The format's escapes, each a character and the letter after the backslash
// that stands for it: written by EscapeMarker, undone by Unescape.
constexpr std::array<std::array<char, 2>, 4> kEscapes{{{'\t', 't'}, {'\r', 'r'}, {'\n', 'n'}, {'\\', '\\'}}};

// A field's escapes undone; false when a backslash starts none of them.
bool Unescape(std::string_view field, std::string& out) {
  // A backslash always takes the character after it, so a backslash pair followed by t gives a
  // backslash and a "t", not a tab.
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // A lone backslash at the end of the field escapes nothing and is refused.
    if (++i == field.size()) return false;
    const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                     [&](const std::array<char, 2>& e) { return e[1] == field[i]; });
    if (escape == kEscapes.end()) return false;
    out += (*escape)[0];
  }
  return true;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // replaced again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// One marker from its field: "" or why it cannot be used.
std::string ReadMarker(std::string_view field, const char* which, std::string_view imageHost, Text& marker) {
  std::string utf8;
  if (!Unescape(field, utf8))
    return std::string("the ") + which + " marker has a backslash followed by none of t, r, n or a backslash";
  // The host is filled in before the empty and length checks. With an empty host, a marker of just
  // {IMAGE_HOST} is refused as empty, and the host's bytes count toward kMaxMarkerBytes.
  ReplaceAll(utf8, kImageHostPlaceholder, imageHost);
  if (utf8.empty()) return std::string("the ") + which + " marker is empty";
  const std::optional<Text> converted = ExactCp936FromUtf8(utf8);
  if (!converted)
    return std::string("the ") + which + " marker is not UTF-8 or holds a character CP936 cannot hold";
  // The limit counts CP936 bytes, not UTF-8 bytes.
  if (converted->size() > kMaxMarkerBytes)
    return std::string("the ") + which + " marker is longer than " + std::to_string(kMaxMarkerBytes) +
           " bytes";
  // `marker` is written only when every check passes.
  marker = *converted;
  return "";
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A version line's number: 1 to 2,147,483,647, plain decimal digits.
std::optional<int> ReadVersion(std::string_view text) {
  // A leading zero, and so "0" itself, is refused. At most ten digits keeps std::stoll in range;
  // 2147483648 has ten digits and is refused on the next line.
  if (!AllDigits(text) || text[0] == '0' || text.size() > 10) return std::nullopt;
  const long long number = std::stoll(std::string(text));
  if (number > 2147483647) return std::nullopt;
  return static_cast<int>(number);
}

// A host as an address names it: a name, an IPv4 or a bracketed IPv6
// address, with a port.
bool IsHost(std::string_view text) {
  return !text.empty() && text.size() <= 255 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
             std::string_view::npos;
}

// A version, expires or site line's value into `fields`: "" or why it
// cannot be used.
std::string ReadField(std::string_view name, std::string_view value, MarkerTableFields& fields) {
  // Only the names in kFieldNames reach this function, so any value that is neither a version nor
  // an expires line is the site.
  if (name == "version") {
    fields.version = ReadVersion(value);
    return fields.version ? "" : "the version is not a whole number from 1 to 2147483647";
  }
  if (name == "expires") {
    fields.expiresAt = ParseUtcTime(value);
    // The text is kept as written, whether or not it parses.
    fields.expires = std::string(value);
    return fields.expiresAt ? "" : "expires is not a time written as 2027-01-13T00:00:00Z (RFC 3339, UTC)";
  }
  fields.site = std::string(value);
  return IsHost(value) ? "" : "the site is not a host (a name or address, with a port when it has one)";
}

}  // namespace

MarkerTable::MarkerTable(const HopMarkerTable& table) {
  for (size_t hop = 0; hop < 3; ++hop) markers_[hop] = {Text(table[hop].start), Text(table[hop].end)};
}

HopMarkerTable MarkerTable::View() const {
  HopMarkerTable view;
  for (size_t hop = 0; hop < 3; ++hop) view[hop] = {markers_[hop][0], markers_[hop][1]};
  return view;
}

std::optional<MarkerTable> ParseMarkerTable(std::string_view file, MarkerTableProblem& problem,
                                            std::string_view imageHost) {
  if (file.substr(0, 3) == "\xEF\xBB\xBF") file.remove_prefix(3);
  MarkerTable table;
  // Each slot holds the line on which its hop or field first appeared. Lines are numbered from 1,
  // so 0 means not seen yet.
  std::array<int, 3> lineOfHop{};
  std::array<int, 3> lineOfField{};  // version, expires, site
  int lineNumber = 0;
  const auto fail = [&](int line, std::string reason) {
    problem = {line, std::move(reason)};
    return std::nullopt;
  };
  while (!file.empty()) {
    ++lineNumber;
    const size_t lineEnd = file.find('\n');
    std::string_view line = file.substr(0, lineEnd);
    // A last line with no line feed is taken whole.
    file.remove_prefix(lineEnd == std::string_view::npos ? file.size() : lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Raw control bytes would reach a terminal or a page search unseen; the
    // escapes stand for the three a marker may need.
    for (const char c : line)
      if (IsControlCharacter(c) && c != '\t') {
        // The byte is written as two lower-case hex digits: 0x1B appears as "1b".
        static const char* kHex = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c);
        return fail(lineNumber, std::string("holds the control byte 0x") + kHex[b >> 4] + kHex[b & 15] +
                                    " (a marker's tab, CR and LF are written \\t, \\r and \\n)");
      }
    // Blank and comment lines are skipped only after the control-byte check, so a comment holding
    // one of those bytes still fails.
    if (line.empty() || line.front() == '#') continue;
    const size_t tab1 = line.find('\t');
    static constexpr std::array<std::string_view, 3> kFieldNames{"version", "expires", "site"};
    // The name is the text before the first tab, or the whole line when there is no tab. A bare
    // "version" therefore matches here and is refused below as lacking a value.
    if (const std::string_view name = line.substr(0, tab1 == std::string_view::npos ? line.size() : tab1);
        std::find(kFieldNames.begin(), kFieldNames.end(), name) != kFieldNames.end()) {
      int& first = lineOfField[static_cast<size_t>(std::find(kFieldNames.begin(), kFieldNames.end(), name) -
                                                   kFieldNames.begin())];
      // A field line has exactly one tab, so its value cannot hold another.
      if (tab1 == std::string_view::npos || line.find('\t', tab1 + 1) != std::string_view::npos)
        return fail(lineNumber, "not " + std::string(name) + "<TAB>VALUE");
      if (first != 0)
        return fail(lineNumber,
                    std::string(name) + " is given twice (first on line " + std::to_string(first) + ")");
      first = lineNumber;
      // Field lines and hop lines may come in any order and may be mixed.
      if (std::string why = ReadField(name, line.substr(tab1 + 1), table.fields); !why.empty())
        return fail(lineNumber, why);
      continue;
    }
    // With no first tab there is no second one, and the line fails as a hop line.
    const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return fail(lineNumber, "not HOP<TAB>START<TAB>END");
    if (line.find('\t', tab2 + 1) != std::string_view::npos)
      return fail(lineNumber, "more than three fields (a tab inside a marker is written \\t)");
    const std::string_view hopField = line.substr(0, tab1);
    // "01", "4" and "" all fail here.
    if (hopField.size() != 1 || hopField[0] < '1' || hopField[0] > '3')
      return fail(lineNumber, "the hop is not 1, 2 or 3");
    const int hop = hopField[0] - '0';
    if (lineOfHop[hop - 1] != 0)
      return fail(lineNumber, "hop " + std::to_string(hop) + " is given twice (first on line " +
                                  std::to_string(lineOfHop[hop - 1]) + ")");
    lineOfHop[hop - 1] = lineNumber;
    if (std::string why =
            ReadMarker(line.substr(tab1 + 1, tab2 - tab1 - 1), "start", imageHost, table.Start(hop));
        !why.empty())
      return fail(lineNumber, why);
    if (std::string why = ReadMarker(line.substr(tab2 + 1), "end", imageHost, table.End(hop)); !why.empty())
      return fail(lineNumber, why);
  }
  for (int hop = 1; hop <= 3; ++hop)
    if (lineOfHop[hop - 1] == 0) return fail(0, "no line for hop " + std::to_string(hop));
  return table;
}

std::string EscapeMarker(std::string_view marker, bool placeholder) {
  // Escaping works on the UTF-8 bytes. Bytes of characters beyond ASCII are 0x80 or more and never
  // match an escape.
  std::string utf8 = Utf8FromCp936(marker);
  std::string out;
  for (const char c : utf8) {
    const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                     [&](const std::array<char, 2>& e) { return e[0] == c; });
    if (escape == kEscapes.end()) {
      out += c;
    } else {
      out += '\\';
      out += (*escape)[1];
    }
  }
  // An empty host is skipped, because an empty search string is found at every position.
  if (placeholder && !SiteImageHost.empty()) ReplaceAll(out, SiteImageHost, kImageHostPlaceholder);
  return out;
}

std::string FormatMarkerTable(const MarkerTable& table, bool placeholder) {
  std::string out;
  // Only the fields the table has are written, in the order version, expires, site, ahead of the
  // hop lines.
  if (table.fields.version) out += "version\t" + std::to_string(*table.fields.version) + '\n';
  if (table.fields.expires) out += "expires\t" + *table.fields.expires + '\n';
  if (table.fields.site) out += "site\t" + *table.fields.site + '\n';
  return out + FormatMarkerTable(table.View(), placeholder);
}

std::string FormatMarkerTable(const HopMarkerTable& table, bool placeholder) {
  std::string out;
  for (size_t hop = 0; hop < 3; ++hop)
    out += std::to_string(hop + 1) + '\t' + EscapeMarker(table[hop].start, placeholder) + '\t' +
           EscapeMarker(table[hop].end, placeholder) + '\n';
  return out;
}

}  // namespace lichuan
