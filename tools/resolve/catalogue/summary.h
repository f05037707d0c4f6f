#pragma once
// The closing summary of a catalogue run: how many resolved, how many failed,
// how many were not done when the run stopped early, and the failures
// grouped by hop and reason.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "tools/resolve/catalogue/record.h"

namespace lichuan {

class CatalogueSummary {
 public:
  void Add(const AddressRecord& record);

  size_t resolved() const { return resolved_; }
  size_t failed() const { return failed_; }
  size_t fromJournal() const { return fromJournal_; }

  // "N resolved, M failed" ("N resolved (J from the journal), ..." when any
  // were taken from it) and a line "  hop 2: end marker missing: 180" per
  // group, most frequent first; control characters escaped. A run that
  // stopped early adds ", K not done" (`notDone`), or ", the rest not done"
  // when how many is not known.
  std::string Report(std::optional<std::optional<size_t>> notDone = std::nullopt) const;

 private:
  size_t resolved_ = 0;
  size_t failed_ = 0;
  size_t fromJournal_ = 0;
  std::map<std::string, size_t> groups_;
};

// The group a failure counts in: its hop and what went wrong, without what
// differs from page to page: the near match of a missing marker, the number
// of attempts, and the numbers in a fetch failure (ports, milliseconds),
// written as "#". A marker missing on an HTTP error page is a group of its
// own, apart from the same marker missing on a page served as found; markers
// that cut something that is no link are "markers match the wrong place". A
// file that failed its check counts by its kind: "file: HTTP 404".
std::string FailureGroup(const AddressRecord& record);

}  // namespace lichuan
