/*
 * Tallies records as resolved, failed and taken from the journal, and counts failed ones per
 * FailureWording group. It then renders those counts as the closing report. Both Report overloads
 * go through ReportWith and differ only in the not-done phrase they pass.
 */
#include "catalogue/summary.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "catalogue/failure_wording.h"
#include "catalogue/control_escape.h"

namespace lichuan {
void CatalogueSummary::Add(const AddressRecord& record) {
  // This is counted before the resolved test, so any record with journal text counts here
  // whichever way it went.
  if (!record.journalJson.empty()) ++fromJournal_;
  if (record.Resolved()) {
    ++resolved_;
    return;
  }
  ++failed_;
  ++groups_[FailureWording::Group(record)];
}

std::string CatalogueSummary::Report() const { return ReportWith(""); }

std::string CatalogueSummary::Report(const StoppedEarly& stopped) const {
  return ReportWith(stopped.notDone ? ", " + std::to_string(*stopped.notDone) + " not done"
                                    : ", the rest not done");
}

std::string CatalogueSummary::ReportWith(std::string_view notDone) const {
  std::string report = std::to_string(resolved_) + " resolved";
  // Only resolved records are taken from the journal.
  if (fromJournal_ > 0) report += " (" + std::to_string(fromJournal_) + " from the journal)";
  report += ", " + std::to_string(failed_) + " failed";
  report.append(notDone).append("\n");
  std::vector<std::pair<std::string_view, size_t>> groups(groups_.begin(), groups_.end());
  // The sort is stable and on count alone, so groups with equal counts keep the map's alphabetical
  // order.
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
