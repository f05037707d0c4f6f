#pragma once
// The closing summary of a catalogue run: how many resolved, how many failed,
// and the failures grouped by hop and reason.

#include <cstddef>
#include <map>
#include <string>

#include "tools/catalogue_record.h"

namespace lichuan {

class CatalogueSummary {
 public:
  void Add(const AddressRecord& record);

  size_t resolved() const { return resolved_; }
  size_t failed() const { return failed_; }

  // "N resolved, M failed" and a line "  hop 2: end marker missing: 180" per
  // group, most frequent first; control characters escaped.
  std::string Report() const;

 private:
  size_t resolved_ = 0;
  size_t failed_ = 0;
  std::map<std::string, size_t> groups_;
};

// The group a failure counts in: its FailureText, with the numbers in a fetch
// failure (ports, milliseconds) written as "#" so that one cause makes one
// group.
std::string FailureGroup(const AddressRecord& record);

}  // namespace lichuan
