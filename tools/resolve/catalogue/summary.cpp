/*
 * Counts finished records as resolved or failed and files each failure under a group key built by
 * FailureGroup, which drops what varies from page to page so that like failures add up. Add is
 * called once per record; Report then lists the totals and the groups, the largest first.
 */
#include "tools/resolve/catalogue/summary.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "tools/resolve/console/control_escape.h"

namespace lichuan {
namespace {

// Each run of digits becomes a single '#': "port 8080 after 1500 ms" gives "port # after # ms".
std::string MaskNumbers(std::string_view text) {
  std::string masked;
  for (const char c : text) {
    if (c < '0' || c > '9')
      masked += c;
    else if (masked.empty() || masked.back() != '#')
      masked += '#';
  }
  return masked;
}

}  // namespace

std::string FailureGroup(const AddressRecord& record) {
  if (record.wrongPlace)
    return "hop " + std::to_string(record.failedHop) +
           ": markers match the wrong place: cut text is not a link";
  if (record.FileFailed()) {
    // Cuts the attempt count off the reason: "file: HTTP 404 (after 3 attempts)" gives "file: HTTP
    // 404". Only fetch failures are masked, so HTTP status codes still split the groups.
    const std::string kind = record.reason.substr(0, record.reason.find(" (after "));
    return kind.starts_with("file: fetch failed: ") ? MaskNumbers(kind) : kind;
  }
  // These records have no hop kind to group by, so their full failure text is the key.
  if (record.failedHop == 0 || record.hops.empty() || !record.refusedLink.empty()) return FailureText(record);
  const HopRecord& last = record.hops.back();
  const std::string kind = HopFailureKind(last);
  return "hop " + std::to_string(record.failedHop) + ": " +
         (last.fetchFailure.empty() ? kind : MaskNumbers(kind));
}

void CatalogueSummary::Add(const AddressRecord& record) {
  // Counted whatever the outcome; the comment in Report relies on only resolved records having
  // journal text.
  if (!record.journalJson.empty()) ++fromJournal_;
  if (record.Resolved()) {
    ++resolved_;
    return;
  }
  ++failed_;
  ++groups_[FailureGroup(record)];
}

std::string CatalogueSummary::Report(std::optional<std::optional<size_t>> notDone) const {
  std::string report = std::to_string(resolved_) + " resolved";
  // Only resolved records are taken from the journal.
  if (fromJournal_ > 0) report += " (" + std::to_string(fromJournal_) + " from the journal)";
  report += ", " + std::to_string(failed_) + " failed";
  // The outer optional means the run stopped early; the inner one holds how many addresses were
  // left, when that is known.
  if (notDone) report += *notDone ? ", " + std::to_string(**notDone) + " not done" : ", the rest not done";
  report += "\n";
  std::vector<std::pair<std::string_view, size_t>> groups(groups_.begin(), groups_.end());
  // The map already lists groups alphabetically, and stable_sort keeps that order among groups
  // with equal counts. The string_views point into groups_, which is not changed here.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [group, count] : groups)
    report.append("  ")
        .append(EscapeControls(group, 200))
        .append(": ")
        .append(std::to_string(count))
        .append("\n");
  return report;
}

}  // namespace lichuan
