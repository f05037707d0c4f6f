#pragma once
// The reports a CI job reads after a catalogue run: JUnit XML (one testcase
// per address) and a job summary in GitHub-flavoured Markdown (totals and
// the failures by kind, with examples). Both are made from the records
// written, and the addresses the run did not get to.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/input.h"
#include "catalogue/record.h"

namespace lichuan {

class CatalogueReports {
 public:
  // A record written out, in input order.
  void Add(const AddressRecord& record);
  // An address the run did not get to; `count` beyond the named ones when
  // only how many is known.
  void AddNotDone(const std::string& typed) { notDone_.push_back(typed); }

  // JUnit XML: one testsuite "lichuan-resolve" with tests, failures,
  // skipped and time (`seconds`, the run's); a testcase per address named
  // by it, classname its host, with a failure (message the reason, type its
  // kind) or skipped element as it went.
  std::string JUnit(double seconds) const;

  // Markdown: the totals (resolved, failed, from the journal, not done) and
  // a table of failure kinds, each with its count and up to five example
  // addresses as code spans. `unnamedNotDone`: addresses not done whose
  // names are not known (standard input left unread).
  std::string Markdown(size_t unnamedNotDone = 0) const;

  size_t NotDone() const { return notDone_.size(); }
  size_t Written() const { return cases_.size(); }

 private:
  struct Case {
    std::string name;
    std::string host;
    double seconds = 0;
    std::string reason;  // empty when resolved
    std::string kind;
  };
  std::vector<Case> cases_;
  std::vector<std::string> notDone_;
  size_t resolved_ = 0, failed_ = 0, fromJournal_ = 0;
  struct Kind {
    size_t count = 0;
    size_t first = 0;  // for the order of kinds of equal count
    std::vector<std::string> examples;
  };
  std::map<std::string, Kind> kinds_;
};

// Another source's addresses, each kept as it is handed out, so that those
// a stopped run did not get to can be named.
class RecordedAddresses : public AddressSource {
 public:
  explicit RecordedAddresses(AddressSource& source) : source_(source) {}
  bool Next(CatalogueAddress& next) override;
  std::optional<size_t> Total() const override { return source_.Total(); }
  bool Ready() const override { return source_.Ready(); }
  void Interrupt() override { source_.Interrupt(); }
  std::string Problem() const override { return source_.Problem(); }
  // The addresses handed out so far, in input order.
  std::vector<std::string> Handed() const;

 private:
  AddressSource& source_;
  mutable std::mutex mutex_;
  std::vector<std::string> handed_;
};

// Text for XML: the five special characters escaped, tab, line feed and
// carriage return as character references, and what XML 1.0 cannot carry
// (other control characters, bytes that are not UTF-8, U+FFFE, U+FFFF) as
// U+FFFD.
std::string XmlEscaped(std::string_view text);

// `text` as one Markdown code span fit for a table cell: fenced by one more
// backtick than the longest run it holds, padded where it starts or ends
// with one, '|' escaped, control characters shown as C escapes.
std::string MarkdownCode(std::string_view text);

// The host of an address ("www.example.com" of "http://user@www.example.com:8080/x"),
// or "" when it has none.
std::string AddressHost(std::string_view address);

}  // namespace lichuan
