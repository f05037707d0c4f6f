/*
 * Builds a marker proposal from two runs saved with --write-pages: a good run and a new run after
 * a template change. Both index.tsv files are parsed, and each link the good run cut at a hop is
 * searched for on the new run's page for the same address and hop, giving one MarkerExample per
 * page where it is found. Per hop, markers that still cut every example are kept; otherwise
 * InduceMarkers proposes new ones and the report shows how many examples each cuts and a byte diff
 * of old and new markers. The result holds the report, a status of 2 for unreadable input or 1
 * when a hop is left unsolved or partly cut, and the formatted table.
 */
#include "tools/resolve/marker_suggestion.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "encoding/cp936_utf8.h"
#include "encoding/utf8_encoding.h"
#include "tools/resolve/console/control_escape.h"
#include "tools/resolve/marker_induction.h"
#include "tools/resolve/whole_file.h"
#include "web/marker_table.h"

namespace lichuan {
namespace {

// Read limits passed to ReadWholeFile: 1 GiB for an index, 256 MiB for one page.
constexpr size_t kMaxIndexBytes = size_t{1} << 30;
constexpr size_t kMaxPageBytes = size_t{256} << 20;
// Pages named in a report, per reason; the rest are counted.
constexpr size_t kNamedPages = 8;

struct IndexLine {
  std::string file;     // NNNNNN-hopH.html, or "-" when the fetch failed
  std::string address;  // as the index writes it (escaped)
  int hop = 0;
  std::string outcome;  // escaped
};

// Undoes EscapeControls: \t \r \n \\ \xNN \uXXXX.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[++i];
    // Reads up to `digits` hex digits after the escape letter, fewer if the text ends; e.g. \x41
    // gives 0x41.
    const auto hex = [&](size_t digits) {
      unsigned value = 0;
      for (size_t d = 0; d < digits && i + 1 < text.size(); ++d) {
        const char c = text[++i];
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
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

// Accepts one or more digits followed by exactly -hop1.html, -hop2.html or -hop3.html; e.g.
// 000012-hop2.html passes, while -hop2.html and 12-hop4.html do not.
bool IsPageName(std::string_view name) {
  const size_t dash = name.find("-hop");
  return dash > 0 && dash != std::string_view::npos &&
         std::all_of(name.begin(), name.begin() + static_cast<long>(dash),
                     [](char c) { return c >= '0' && c <= '9'; }) &&
         name.substr(dash).size() == 10 && name[dash + 4] >= '1' && name[dash + 4] <= '3' &&
         name.substr(dash + 5) == ".html";
}

// Any malformed line fails the whole index, with `problem` naming the path and the 1-based line
// number.
std::optional<std::vector<IndexLine>> ReadIndex(const std::string& directory, std::string& problem) {
  const std::string path = directory + "/index.tsv";
  const std::optional<std::string> bytes = ReadWholeFile(path, kMaxIndexBytes, problem);
  if (!bytes) {
    problem = path + ": cannot read: " + problem;
    return std::nullopt;
  }
  std::vector<IndexLine> lines;
  std::string_view rest = *bytes;
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A final newline leaves `rest` empty, so no empty last line is parsed; an empty line in the
    // middle has one field and is rejected.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      // A count of npos takes the field to the line's end.
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (number == 1) {
      if (fields.size() != 7 || fields[0] != "file" || fields[6] != "hop outcome") {
        problem = path + ": not an index written by --write-pages";
        return std::nullopt;
      }
      continue;
    }
    // Column 3 is the hop, one digit from 1 to 3; column 0 is a page file, or - for a failed
    // fetch.
    if (fields.size() != 7 || fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '3' ||
        (fields[0] != "-" && !IsPageName(fields[0]))) {
      problem = path + ":" + std::to_string(number) + ": not a line of an index written by --write-pages";
      return std::nullopt;
    }
    lines.push_back(
        {std::string(fields[0]), std::string(fields[2]), fields[3][0] - '0', std::string(fields[6])});
  }
  return lines;
}

// What the good run cut at a hop, in CP936: nullopt with `why` set when the
// index does not hold it whole.
std::optional<Text> GoodLink(const IndexLine& line, std::string& why) {
  constexpr std::string_view kLink = "link ";
  // An outcome that is no link returns nullopt with `why` left empty, and the caller skips that
  // line unreported.
  if (line.outcome.compare(0, kLink.size(), kLink) != 0) return std::nullopt;
  const std::string shown = Unescaped(std::string_view(line.outcome).substr(kLink.size()));
  // ShownCp936 cuts a long link with "… (N bytes)".
  if (shown.size() > kShownBytes && shown.find("\u2026 (") != std::string::npos) {
    why = "the good run's link is too long to be read from its index.tsv";
    return std::nullopt;
  }
  // Only an exact conversion back from the shown UTF-8 gives the bytes the good run cut.
  std::optional<Text> link = ExactCp936FromUtf8(shown);
  if (!link) why = "the good run's link cannot be read back from its index.tsv";
  return link;
}

// "old"/"new" lines with the differing bytes marked: the markers aligned at
// the link's side (the end of a start marker, the start of an end marker),
// each byte in a cell as wide as either marker's byte there needs.
std::string SideBySide(std::string_view old, std::string_view proposed, bool alignEnd,
                       const std::string& indent) {
  // Printable ASCII shows as itself, tab, CR, LF and backslash as two-character escapes, any other
  // byte as \xNN; past the text's end, nothing.
  const auto cell = [](std::string_view text, size_t at) -> std::string {
    if (at >= text.size()) return "";
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\t') return "\\t";
    if (c == '\r') return "\\r";
    if (c == '\n') return "\\n";
    if (c == '\\') return "\\\\";
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    static const char* kHex = "0123456789abcdef";
    return std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  };
  // With alignEnd the shorter marker is padded on the left so both end in the last column. E.g.
  // old ab and new xab: column 0 holds only x and is marked ^, while columns 1 and 2 match.
  const size_t width = std::max(old.size(), proposed.size());
  std::string oldLine, newLine, marks;
  for (size_t i = 0; i < width; ++i) {
    // Position i counted from the aligned side.
    const auto at = [&](std::string_view text) {
      if (!alignEnd) return i;
      return i + text.size() < width ? text.size() : i + text.size() - width;
    };
    const size_t o = at(old), n = at(proposed);
    const std::string a = alignEnd && i + old.size() < width ? "" : cell(old, o);
    const std::string b = alignEnd && i + proposed.size() < width ? "" : cell(proposed, n);
    // Each column is as wide as the wider rendering, so a byte shown as \x41 stays above its
    // counterpart.
    const size_t w = std::max(a.size(), b.size());
    oldLine += a + std::string(w - a.size(), ' ');
    newLine += b + std::string(w - b.size(), ' ');
    marks += std::string(w, a == b ? ' ' : '^');
  }
  // A marks line of only spaces becomes empty, as npos plus one is zero.
  const auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  return indent + "old " + trimmed(oldLine) + "\n" + indent + "new " + trimmed(newLine) + "\n" + indent +
         "    " + trimmed(marks) + "\n";
}

// "name, name, ... and N more".
std::string Named(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < kNamedPages; ++i)
    out += (i ? ", " : "") + EscapeControls(names[i]);
  // With 11 names, the first 8 are listed and then " and 3 more".
  if (names.size() > kNamedPages) out += " and " + std::to_string(names.size() - kNamedPages) + " more";
  return out;
}

}  // namespace

MarkerSuggestion SuggestMarkers(const std::string& goodDirectory, const std::string& newDirectory,
                                const HopMarkerTable& current) {
  MarkerSuggestion result;
  std::string problem;
  const std::optional<std::vector<IndexLine>> good = ReadIndex(goodDirectory, problem);
  // The new run's index is read only when the good one was, so `problem` holds the first failure;
  // either failing gives status 2 and no table.
  const std::optional<std::vector<IndexLine>> changed =
      good ? ReadIndex(newDirectory, problem) : std::nullopt;
  if (!changed) {
    result.report = EscapeControls(problem) + "\n";
    result.status = 2;
    return result;
  }
  // For a duplicate address and hop, emplace keeps the first line.
  std::unordered_map<std::string, const IndexLine*> newPages;  // address and hop
  for (const IndexLine& line : *changed)
    newPages.emplace(line.address + '\t' + std::to_string(line.hop), &line);

  // Starts as the current table, so a hop gets new markers only when both of them are proposed.
  MarkerTable proposal(current);
  for (int hop = 1; hop <= 3; ++hop) {
    // `pages` and `links` own the bytes the examples view; the examples are built only after the
    // loop, since growing these vectors can move a short string's bytes and leave earlier views
    // dangling.
    std::vector<std::string> pages;  // kept alive for the examples
    std::vector<MarkerExample> examples;
    std::vector<std::string> linkChanged, unreadable, notReached;
    std::vector<std::pair<std::string, size_t>> found;  // page file and the link's place
    std::vector<Text> links;
    for (const IndexLine& line : *good) {
      if (line.hop != hop) continue;
      std::string why;
      std::optional<Text> link = GoodLink(line, why);
      if (!link) {
        if (!why.empty()) unreadable.push_back(line.address + ": " + why);
        continue;
      }
      const auto entry = newPages.find(line.address + '\t' + std::to_string(hop));
      // No line for this address and hop in the new index, or a failed fetch, counts as not
      // reached.
      if (entry == newPages.end() || entry->second->file == "-") {
        notReached.push_back(line.address);
        continue;
      }
      const std::string path = newDirectory + "/" + entry->second->file;
      std::optional<std::string> page = ReadWholeFile(path, kMaxPageBytes, problem);
      // A page that cannot be read ends the whole suggestion with status 2, replacing the report
      // built for earlier hops.
      if (!page) {
        result.report = EscapeControls(path + ": cannot read: " + problem) + "\n";
        result.status = 2;
        return result;
      }
      const int at = FindText(*page, *link);
      // A link absent from the new page means the link itself changed, so that page cannot show
      // where the markers sit.
      if (at == -1) {
        linkChanged.push_back(line.address);
        continue;
      }
      pages.push_back(std::move(*page));
      links.push_back(std::move(*link));
      found.emplace_back(entry->second->file, static_cast<size_t>(at - 1));
    }
    for (size_t i = 0; i < pages.size(); ++i)
      examples.push_back({found[i].first, pages[i], links[i], found[i].second});

    const HopMarkers& old = current[static_cast<size_t>(hop - 1)];
    std::string& report = result.report;
    const std::string name = "hop " + std::to_string(hop);
    if (!linkChanged.empty())
      report += name +
                ": link changed, not only the template, not used: " + std::to_string(linkChanged.size()) +
                " (" + Named(linkChanged) + ")\n";
    if (!unreadable.empty())
      report += name + ": not used: " + std::to_string(unreadable.size()) + " (" + Named(unreadable) + ")\n";
    // With no example the markers are kept; status 1 is set only when links were rejected,
    // unreached pages only get advice, and a hop with no good link says nothing.
    if (examples.empty()) {
      if (!linkChanged.empty() || !unreadable.empty()) {
        report += name + ": no example page: the markers are kept, nothing is proposed\n";
        result.status = 1;
      } else if (!notReached.empty()) {
        report += name + ": the new run reached no page of this hop (" + std::to_string(notReached.size()) +
                  " addresses): once the hops before it cut, run the catalogue again with --markers and "
                  "--write-pages and suggest from those pages\n";
      }
      continue;
    }
    const size_t cutByOld = static_cast<size_t>(std::count_if(
        examples.begin(), examples.end(), [&](const MarkerExample& e) { return CutsExample(old, e); }));
    // When the current markers already cut every example, no induction runs and the hop keeps its
    // markers.
    if (cutByOld == examples.size()) {
      report +=
          name + ": the markers still cut all " + std::to_string(examples.size()) + " example pages: kept\n";
      continue;
    }
    InducedMarkers induced = InduceMarkers(examples);
    // Each miss is one example, so 10 examples with 2 misses report that the proposal cuts 8 of
    // 10.
    const size_t cut = examples.size() - induced.misses.size();
    report += name + ": the markers cut " + std::to_string(cutByOld) + " of " +
              std::to_string(examples.size()) + " example pages; the proposal cuts " + std::to_string(cut) +
              " of " + std::to_string(examples.size()) + "\n";
    std::vector<std::string> missed;
    for (const auto& [page, why] : induced.misses) missed.push_back(page + ": " + why);
    for (size_t i = 0; i < missed.size() && i < kNamedPages; ++i) report += "  not cut: " + missed[i] + "\n";
    if (missed.size() > kNamedPages)
      report += "  not cut: " + std::to_string(missed.size() - kNamedPages) + " more pages\n";
    // A proposal with misses still raises status 1 but is written into the table.
    if (!induced.misses.empty()) result.status = 1;
    // An empty marker means no common text on that side; `proposal` then keeps this hop's current
    // markers.
    if (induced.start.empty() || induced.end.empty()) {
      report += "  no marker proposed: the old ones are kept\n";
      result.status = 1;
      continue;
    }
    // The start marker is aligned at its end and the end marker at its start, the sides that touch
    // the link.
    report += "  start marker:\n" + SideBySide(old.start, induced.start, true, "    ");
    report += "  end marker:\n" + SideBySide(old.end, induced.end, false, "    ");
    proposal.Start(hop) = std::move(induced.start);
    proposal.End(hop) = std::move(induced.end);
  }
  result.table = FormatMarkerTable(proposal.View(), true);
  return result;
}

}  // namespace lichuan
