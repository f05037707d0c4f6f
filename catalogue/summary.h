#pragma once
// The closing summary of a catalogue run: how many resolved, how many failed,
// how many were not done when the run stopped early, and the failures
// grouped by hop and reason.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/record.h"

namespace lichuan {

// A run that stopped early, and how many addresses it left not done when
// that is known.
struct StoppedEarly {
  std::optional<size_t> notDone;
};

class CatalogueSummary {
 public:
  void Add(const AddressRecord& record);

  size_t resolved() const { return resolved_; }
  size_t failed() const { return failed_; }
  size_t fromJournal() const { return fromJournal_; }

  // "N resolved, M failed" ("N resolved (J from the journal), ..." when any
  // were taken from it) and a line "  hop 2: end marker missing: 180" per
  // group, most frequent first; control characters escaped.
  std::string Report() const;
  // The same for a run that stopped early: ", K not done" added, or ", the
  // rest not done" when how many is not known.
  std::string Report(const StoppedEarly& stopped) const;

 private:
  std::string ReportWith(std::string_view notDone) const;

  size_t resolved_ = 0;
  size_t failed_ = 0;
  size_t fromJournal_ = 0;
  std::map<std::string, size_t> groups_;
};

}  // namespace lichuan
