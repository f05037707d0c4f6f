/*
 * Counts resolved and failed records, groups the failures by a normalized text and reports the
 * groups most frequent first. Groups with equal counts keep the map's alphabetical order because
 * the sort is stable.
 */
#include "tools/catalogue_summary.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "tools/catalogue_escape.h"

namespace lichuan {

std::string FailureGroup(const AddressRecord& record) {
  const std::string text = FailureText(record);
  // Only fetch failures after a hop are normalized; other reasons form groups exactly as written.
  if (record.failedHop == 0 || record.reason.rfind("fetch failed: ", 0) != 0) return text;
  std::string group;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    // Each run of digits becomes one "#", so "port 8080" and "port 443" both become "port #".
    if (!digit)
      group += c;
    else if (group.empty() || group.back() != '#')
      group += '#';
  }
  // "hop 1" keeps its number.
  return text.substr(0, 5) + group.substr(group.find(':'));
}

void CatalogueSummary::Add(const AddressRecord& record) {
  if (record.Resolved()) {
    ++resolved_;
    return;
  }
  ++failed_;
  ++groups_[FailureGroup(record)];
}

std::string CatalogueSummary::Report() const {
  std::string report = std::to_string(resolved_) + " resolved, " + std::to_string(failed_) + " failed\n";
  std::vector<std::pair<std::string_view, size_t>> groups(groups_.begin(), groups_.end());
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
