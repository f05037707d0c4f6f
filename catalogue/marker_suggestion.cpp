/*
 * Builds a proposed marker table and a report from two page archives. SuggestMarkers reads both
 * index files and keeps the addresses that the good run resolved at hop 3 and that the new archive
 * also holds. For each hop from 1 to 3 it gathers examples where the good run's link stands whole
 * on the new page. It then keeps the current markers, hands the examples to ProposeMarkers, or
 * reports why nothing is proposed. Cell, SideBySide, Named and ReportMisses only format the
 * report, and the status is only ever raised: to 1 along the way, or to 2 with an immediate
 * return.
 */
#include "catalogue/marker_suggestion.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/marker_induction.h"
#include "catalogue/page_archive.h"
#include "catalogue/whole_file.h"
#include "encoding/cp936_utf8.h"
#include "text/ascii.h"
#include "text/utf8.h"
#include "web/built_in_markers.h"
#include "web/marker_table.h"
#include "web/utc_time.h"

namespace lichuan {
namespace {

// Pages named in a report, per reason; the rest are counted.
constexpr size_t kNamedPages = 8;

// What the good run cut at a hop, in CP936: nullopt with `why` set when the
// index does not hold it whole.
std::optional<Text> GoodLink(const PageIndexLine& line, std::string& why) {
  const std::optional<std::string> indexed = IndexedLink(line);
  // Returns with `why` left empty, which the caller takes as a line to skip without naming it as
  // unreadable.
  if (!indexed) return std::nullopt;
  const std::string& shown = *indexed;
  // A link over the resolver's limit is kept cut, with "… (N bytes)".
  if (shown.size() > kShownBytes && shown.find("\u2026 (") != std::string::npos) {
    why = "the good run's link is too long to be read from its index.tsv";
    return std::nullopt;
  }
  // The pages are searched in CP936, so a link whose UTF-8 form does not convert back exactly
  // cannot be used.
  std::optional<Text> link = ExactCp936FromUtf8(shown);
  if (!link) why = "the good run's link cannot be read back from its index.tsv";
  return link;
}

// One byte of a marker as the side-by-side view shows it: printable ASCII as
// itself, anything else as an escape, so that every row keeps its columns.
std::string Cell(std::string_view text, size_t at) {
  // A cell is 1, 2 or 4 characters wide, for example byte 0xA1 becomes "\xa1". A backslash is
  // doubled so that it is never read as the start of an escape.
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\t') return "\\t";
  if (c == '\r') return "\\r";
  if (c == '\n') return "\\n";
  if (c == '\\') return "\\\\";
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  static const char* kHex = "0123456789abcdef";
  return std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
}

// "old"/"new" lines with the differing bytes marked, aligned at the link's
// side (the end of a start marker, the start of an end marker), each byte in
// a cell as wide as either marker's byte there needs; cut with "…" on the
// side away from the link to fit in `columns`.
std::string SideBySide(std::string_view old, std::string_view proposed, bool alignEnd,
                       const std::string& indent, int columns) {
  // Past the end of the shorter marker, its cells are empty strings, so every difference in length
  // shows as marked columns.
  const size_t width = std::max(old.size(), proposed.size());
  struct Column {
    std::string a, b;
  };
  std::vector<Column> cells;  // from the link's side outward
  for (size_t k = 0; k < width; ++k) {
    const auto at = [&](std::string_view text) -> std::string {
      if (k >= text.size()) return "";
      // With alignEnd, k counts from the last byte. For old "ab", k = 0 gives 'b', so a start
      // marker's cells run outward from the link.
      return Cell(text, alignEnd ? text.size() - 1 - k : k);
    };
    cells.push_back({at(old), at(proposed)});
  }
  // The columns are taken as at least 40, less the indent, the 4 of "old "/"new " and 1 for the
  // ellipsis. For columns 80 and a four-space indent, room is 80 - 4 - 4 - 1 = 71.
  const size_t room = static_cast<size_t>(std::max(columns, 40)) - indent.size() - 4 - 1;
  size_t used = 0, shown = 0;
  // Cells are taken from the link's side until the next one would overflow, so any cut falls on
  // the side away from the link.
  for (; shown < cells.size(); ++shown) {
    const size_t w = std::max(cells[shown].a.size(), cells[shown].b.size());
    if (used + w > room) break;
    used += w;
  }
  const bool cut = shown < cells.size();
  // Only the shown cells are reversed, so a start marker reads left to right and ends at the link.
  if (alignEnd) std::reverse(cells.begin(), cells.begin() + static_cast<long>(shown));
  std::string oldLine, newLine, marks;
  // The ellipsis sits on the left for a start marker and on the right for an end marker. It takes
  // one column, hence the single space on the marks line.
  if (cut && alignEnd) oldLine = newLine = "\u2026", marks = " ";
  for (size_t i = 0; i < shown; ++i) {
    const Column& column = cells[i];
    const size_t w = std::max(column.a.size(), column.b.size());
    oldLine += column.a + std::string(w - column.a.size(), ' ');
    newLine += column.b + std::string(w - column.b.size(), ' ');
    // A column is marked '^' wherever the cells differ, including where one marker has already run
    // out.
    marks += std::string(w, column.a == column.b ? ' ' : '^');
  }
  if (cut && !alignEnd) oldLine += "\u2026", newLine += "\u2026";
  // Trailing spaces are dropped. A line of spaces only gives npos + 1 = 0 and is erased whole.
  const auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  return indent + "old " + trimmed(oldLine) + "\n" + indent + "new " + trimmed(newLine) + "\n" + indent +
         "    " + trimmed(marks) + "\n";
}

// "name, name, ... and N more".
std::string Named(const std::vector<std::string>& names) {
  // With 11 names, the first 8 are listed, escaped, followed by " and 3 more".
  std::string out;
  for (size_t i = 0; i < names.size() && i < kNamedPages; ++i)
    out += (i ? ", " : "") + EscapeControls(names[i]);
  if (names.size() > kNamedPages) out += " and " + std::to_string(names.size() - kNamedPages) + " more";
  return out;
}

// Names at most kNamedPages misses, one line each, then a single line counting the rest.
void ReportMisses(std::string& report, const std::string& label, const std::vector<MarkerMiss>& misses) {
  for (size_t i = 0; i < misses.size() && i < kNamedPages; ++i)
    report += "  " + label + ": " + EscapeControls(misses[i].page + ": " + misses[i].why) + "\n";
  if (misses.size() > kNamedPages)
    report += "  " + label + ": " + std::to_string(misses.size() - kNamedPages) + " more pages\n";
}

// Each address gets one key per hop, so every hop's page is looked up on its own.
std::string Key(const std::string& address, int hop) { return address + '\t' + std::to_string(hop); }

}  // namespace

MarkerSuggestion SuggestMarkers(const std::string& goodDirectory, const std::string& newDirectory,
                                const MarkerTable& currentTable, const std::string& site, std::time_t now,
                                int columns) {
  const HopMarkerTable current = currentTable.View();
  MarkerSuggestion result;
  std::string problem;
  // The new index is read only when the good one could be. `problem` then tells which one failed,
  // and the status is 2.
  const std::optional<std::vector<PageIndexLine>> good = ReadPageIndex(goodDirectory, problem);
  const std::optional<std::vector<PageIndexLine>> changed =
      good ? ReadPageIndex(newDirectory, problem) : std::nullopt;
  if (!changed) {
    result.report = EscapeControls(problem) + "\n";
    result.status = 2;
    return result;
  }
  // Appends the reason, sets status 1 and returns the result, so each use must be returned.
  const auto nothingToLearn = [&](const std::string& why) {
    result.report += "nothing to learn from: " + EscapeControls(why) + "\n";
    result.status = 1;
    return result;
  };
  if (good->empty()) return nothingToLearn(goodDirectory + " holds no page");
  if (changed->empty()) return nothingToLearn(newDirectory + " holds no page");
  // Only an address the good run resolved tells what its links should be.
  std::unordered_set<std::string> resolved;
  // Only a hop-3 line with a found link means the whole chain resolved, so only those addresses'
  // links are taken as right.
  for (const PageIndexLine& line : *good)
    if (line.hop == 3 && FoundLink(line)) resolved.insert(line.address);
  if (resolved.empty())
    return nothingToLearn("no address of " + goodDirectory +
                          " resolved: GOOD_DIR comes first, the archive of a run that resolved");
  std::unordered_map<std::string, const PageIndexLine*> newPages;  // address and hop
  std::unordered_set<std::string> shared;
  for (const PageIndexLine& line : *changed) {
    // With a duplicate address and hop, emplace keeps the first line.
    newPages.emplace(Key(line.address, line.hop), &line);
    if (resolved.count(line.address)) shared.insert(line.address);
  }
  if (shared.empty())
    return nothingToLearn("the archives share no address that resolved in " + goodDirectory);

  // The proposal starts as a copy of the current table, so every hop that is kept, refused or left
  // without examples keeps its markers.
  MarkerTable proposal(current);
  const int version = currentTable.fields.version.value_or(kBuiltInMarkersVersion);
  // At the largest int, the version is not raised and stays as copied from the current table.
  if (version < std::numeric_limits<int>::max()) proposal.fields.version = version + 1;
  proposal.fields.expires = FormatUtcTime(now + kProposalLifetime);
  proposal.fields.site = site;
  bool changedMarkers = false;
  for (int hop = 1; hop <= 3; ++hop) {
    std::vector<MarkerExample> examples;
    std::vector<std::string> paths;  // each example's page, read again as the induction needs it
    std::vector<std::string> linkChanged, unreadable, notReached;
    const HopMarkers& old = current[static_cast<size_t>(hop - 1)];
    size_t cutByOld = 0;
    for (const PageIndexLine& line : *good) {
      if (line.hop != hop || !shared.count(line.address)) continue;
      std::string why;
      std::optional<Text> link = GoodLink(line, why);
      if (!link) {
        // An empty `why` means the index holds no link for this line, so it is skipped without
        // being named.
        if (!why.empty()) unreadable.push_back(line.address + ": " + why);
        continue;
      }
      // A page fetched from another address than the good run's was reached
      // through a link an earlier hop's markers cut in the wrong place.
      const auto entry = newPages.find(Key(line.address, hop));
      // A file of "-", or a hop address other than the good run's, counts as the page not being
      // reached.
      if (entry == newPages.end() || entry->second->file == "-" ||
          entry->second->hopAddress != line.hopAddress) {
        notReached.push_back(line.address);
        continue;
      }
      const std::string path = newDirectory + "/" + entry->second->file;
      const std::optional<std::string> page = ReadArchiveFile(path, kMaxPageBytes, problem);
      if (!page) {
        // Assigns rather than appends: whatever was reported so far is replaced by the read error.
        result.report = EscapeControls(path + ": cannot read: " + problem) + "\n";
        result.status = 2;
        return result;
      }
      // If the link no longer stands whole on the page, the site changed the link itself and not
      // only the template.
      const std::optional<size_t> at = WholeLinkAt(*page, *link);
      if (!at) {
        linkChanged.push_back(line.address);
        continue;
      }
      if (CutsLink(old, *page, *link)) ++cutByOld;
      examples.push_back(MakeExample(entry->second->file, *page, *link, *at));
      // `paths` stays parallel to `examples`, so the reader's index i reopens example i's page.
      paths.push_back(path);
    }
    // Captures `paths` by reference, which is valid because the reader is only used within this
    // hop's iteration.
    const ExamplePageReader read = [&](size_t index, std::string& why) {
      return ReadArchiveFile(paths[index], kMaxPageBytes, why);
    };

    std::string& report = result.report;
    const std::string name = "hop " + std::to_string(hop);
    if (!linkChanged.empty())
      report += name +
                ": link changed, not only the template, not used: " + std::to_string(linkChanged.size()) +
                " (" + Named(linkChanged) + ")\n";
    if (!unreadable.empty())
      report += name + ": not used: " + std::to_string(unreadable.size()) + " (" + Named(unreadable) + ")\n";
    // Status becomes 1 only when pages existed but none could be used. When the new run merely
    // reached no page, the status stays 0 and the report advises a new run.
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
    if (!notReached.empty())
      report += name +
                ": not reached by the new run as by the good one: " + std::to_string(notReached.size()) +
                " (" + Named(notReached) + ")\n";
    // Every example is still cut by the old markers, so nothing is proposed and the old markers
    // stay.
    if (cutByOld == examples.size()) {
      report +=
          name + ": the markers still cut all " + std::to_string(examples.size()) + " example pages: kept\n";
      continue;
    }
    const MarkerProposal proposed = ProposeMarkers(examples, read);
    const std::string cutOld = name + ": the markers cut " + std::to_string(cutByOld) + " of " +
                               std::to_string(examples.size()) + " example pages; ";
    // When the proposal is refused, the held-out pages it missed are listed, the old markers stay
    // in the table and the status becomes 1.
    if (!proposed.refused.empty()) {
      report += cutOld + "no proposal: " + EscapeControls(proposed.refused) + "\n";
      ReportMisses(report, "held out, not cut", proposed.heldOutMisses);
      report += "  the old markers are kept\n";
      result.status = 1;
      continue;
    }
    // The count is taken from the misses of the markers learnt from all examples, not from the
    // held-out check.
    const size_t cut = examples.size() - proposed.misses.size();
    report +=
        cutOld + "the proposal cuts " + std::to_string(cut) + " of " + std::to_string(examples.size()) + "\n";
    // Both counts print heldOut, since this point is reached only when the proposal was not
    // refused.
    report += "  held out: learnt from " + std::to_string(proposed.learntFrom) + " pages, it cut " +
              std::to_string(proposed.heldOut) + " of the " + std::to_string(proposed.heldOut) + " others\n";
    ReportMisses(report, "not cut", proposed.misses);
    // Final markers that miss some examples are still written into the table, but the status
    // becomes 1.
    if (!proposed.misses.empty()) result.status = 1;
    // The start marker is aligned at its end and the end marker at its start, each at its side
    // next to the link.
    report += "  start marker:\n" + SideBySide(old.start, proposed.markers.start, true, "    ", columns);
    report += "  end marker:\n" + SideBySide(old.end, proposed.markers.end, false, "    ", columns);
    proposal.Start(hop) = proposed.markers.start;
    proposal.End(hop) = proposed.markers.end;
    changedMarkers = true;
  }
  // A table unchanged while the new run failed is no answer.
  if (!changedMarkers && result.status == 0) {
    // Each shared address whose new run failed at any hop is counted once, because of the break.
    size_t failed = 0;
    for (const std::string& address : shared)
      for (int hop = 1; hop <= 3; ++hop)
        if (const auto entry = newPages.find(Key(address, hop));
            entry != newPages.end() && !FoundLink(*entry->second)) {
          ++failed;
          break;
        }
    // When the new run failed yet no hop's markers changed, the unchanged table is not reported as
    // an answer: status becomes 1.
    if (failed > 0) {
      result.report += "nothing proposed: the markers cut every example page, yet " + std::to_string(failed) +
                       " addresses failed in " + EscapeControls(newDirectory) +
                       ": not for their templates (see its index.tsv)\n";
      result.status = 1;
    }
  }
  // The table is formatted in every case that reaches here, even when no hop changed.
  result.table = FormatMarkerTable(proposal, true);
  return result;
}

}  // namespace lichuan
