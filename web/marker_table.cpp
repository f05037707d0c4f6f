#include "web/marker_table.h"

#include "encoding/cp936_utf8.h"

namespace lichuan {
namespace {

// A field's escapes undone; false when a backslash starts none of them.
bool Unescape(std::string_view field, std::string& out) {
  out.clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// One marker from its field: "" or why it cannot be used.
std::string ReadMarker(std::string_view field, const char* which, Text& marker) {
  std::string utf8;
  if (!Unescape(field, utf8))
    return std::string("the ") + which + " marker has a backslash followed by none of t, r, n or a backslash";
  ReplaceAll(utf8, kImageHostPlaceholder, SiteImageHost);
  if (utf8.empty()) return std::string("the ") + which + " marker is empty";
  const std::optional<Text> converted = ExactCp936FromUtf8(utf8);
  if (!converted)
    return std::string("the ") + which + " marker is not UTF-8 or holds a character CP936 cannot hold";
  if (converted->size() > kMaxMarkerBytes)
    return std::string("the ") + which + " marker is longer than " + std::to_string(kMaxMarkerBytes) +
           " bytes";
  marker = *converted;
  return "";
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

std::optional<MarkerTable> ParseMarkerTable(std::string_view file, MarkerTableProblem& problem) {
  if (file.substr(0, 3) == "\xEF\xBB\xBF") file.remove_prefix(3);
  MarkerTable table;
  std::array<int, 3> lineOfHop{};
  int lineNumber = 0;
  const auto fail = [&](int line, std::string reason) {
    problem = {line, std::move(reason)};
    return std::nullopt;
  };
  while (!file.empty()) {
    ++lineNumber;
    const size_t lineEnd = file.find('\n');
    std::string_view line = file.substr(0, lineEnd);
    file.remove_prefix(lineEnd == std::string_view::npos ? file.size() : lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Raw control bytes would reach a terminal or a page search unseen; the
    // escapes stand for the three a marker may need.
    for (const char c : line)
      if (IsControlCharacter(c) && c != '\t') {
        static const char* kHex = "0123456789abcdef";
        const auto b = static_cast<unsigned char>(c);
        return fail(lineNumber, std::string("holds the control byte 0x") + kHex[b >> 4] + kHex[b & 15] +
                                    " (a marker's tab, CR and LF are written \\t, \\r and \\n)");
      }
    if (line.empty() || line.front() == '#') continue;
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return fail(lineNumber, "not HOP<TAB>START<TAB>END");
    if (line.find('\t', tab2 + 1) != std::string_view::npos)
      return fail(lineNumber, "more than three fields (a tab inside a marker is written \\t)");
    const std::string_view hopField = line.substr(0, tab1);
    if (hopField.size() != 1 || hopField[0] < '1' || hopField[0] > '3')
      return fail(lineNumber, "the hop is not 1, 2 or 3");
    const int hop = hopField[0] - '0';
    if (lineOfHop[hop - 1] != 0)
      return fail(lineNumber, "hop " + std::to_string(hop) + " is given twice (first on line " +
                                  std::to_string(lineOfHop[hop - 1]) + ")");
    lineOfHop[hop - 1] = lineNumber;
    if (std::string why = ReadMarker(line.substr(tab1 + 1, tab2 - tab1 - 1), "start", table.Start(hop));
        !why.empty())
      return fail(lineNumber, why);
    if (std::string why = ReadMarker(line.substr(tab2 + 1), "end", table.End(hop)); !why.empty())
      return fail(lineNumber, why);
  }
  for (int hop = 1; hop <= 3; ++hop)
    if (lineOfHop[hop - 1] == 0) return fail(0, "no line for hop " + std::to_string(hop));
  return table;
}

std::string EscapeMarker(std::string_view marker, bool placeholder) {
  std::string utf8 = Utf8FromCp936(marker);
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  if (placeholder && !SiteImageHost.empty()) ReplaceAll(out, SiteImageHost, kImageHostPlaceholder);
  return out;
}

std::string FormatMarkerTable(const HopMarkerTable& table, bool placeholder) {
  std::string out;
  for (size_t hop = 0; hop < 3; ++hop)
    out += std::to_string(hop + 1) + '\t' + EscapeMarker(table[hop].start, placeholder) + '\t' +
           EscapeMarker(table[hop].end, placeholder) + '\n';
  return out;
}

}  // namespace lichuan
