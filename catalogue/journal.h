#pragma once
// --journal FILE: every record a run finishes is appended to FILE as one
// JSON line with the time it finished, so that a run stopped part way, or
// the next one the same day, need not fetch again what resolved a short
// while ago. The file is read once at the start, from its end back, so that
// the latest line of each address is the first met and the only one read
// through; then it is only appended to, one write per line, under a lock
// that keeps a second run out.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/input.h"
#include "catalogue/journal_file.h"
#include "catalogue/record.h"

namespace lichuan {

// How far ahead of the run's clock a line may be dated and still count as
// fresh: clocks a little apart (a journal on a shared disk) are not set
// aside, a clock or a line a day ahead is.
inline constexpr long long kAheadSeconds = 5 * 60;

class Journal {
 public:
  // Opens FILE, takes its lock and reads it; null with `problem` when it
  // cannot be used (`locked` tells that another run holds it).
  static std::unique_ptr<Journal> Open(const std::string& path, std::string& problem, bool& locked);

  size_t Lines() const { return lines_; }
  // Lines that were torn or could not be read, and skipped.
  size_t Skipped() const { return skipped_; }
  size_t Addresses() const { return latest_.size(); }
  // Addresses whose latest line resolved but is not used, so that they are
  // checked again: a line dated more than kAheadSeconds after `now`, or one
  // holding what no fresh record holds (a download address the resolver
  // would not hand on, a file object of a check that did not pass).
  size_t SetAside(std::time_t now) const;

  // The record to print in place of resolving `input`: its latest line
  // resolved (and, with `needFile`, passed its file check) less than
  // `maxAge` seconds before `now`, and not more than kAheadSeconds after it.
  // None when it must be checked again.
  // Keep decides and Complete reads the line into the record, so that a
  // run reading its input decides and the thread writing records reads:
  // the two share the work. Reuse does both.
  std::optional<AddressRecord> Keep(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                    bool needFile) const;
  // False, with the record made a failure that says why, when the line no
  // longer reads as it did at the start (its bytes were changed since).
  bool Complete(AddressRecord& record) const;
  std::optional<AddressRecord> Reuse(const CatalogueAddress& input, std::time_t now, long long maxAge,
                                     bool needFile) const;

  // Appends `record` with `finished` (UTC) as one line; false with
  // `problem` when it could not be written. Safe from any thread.
  bool Append(const AddressRecord& record, std::time_t finished, std::string& problem);

  // Reads the whole text of a journal (lines each ended by a line feed; a
  // last one without it is torn), keeping the latest readable line of each
  // address. A line is read whatever its layout (spacing, CRLF, the order
  // of its members). For tests; Open reads the file in blocks the same way.
  void Load(std::string_view text);

 private:
  // Where the latest line of an address is, not the line itself: memory
  // follows the addresses, and a line is read again only to be printed.
  // (A JournalLine's parts, laid out to fit 32 bytes.)
  struct Entry {
    long long offset = -1;  // where the line starts, when it resolved; -1 when it failed or is set aside
    std::time_t finished = 0;
    uint32_t length = 0;
    uint32_t fileAt = 0;       // where its file object starts within it
    uint32_t hash = 0;         // of its bytes, to tell when printing it whether they changed
    bool fileChecked = false;  // it passed --check-file
    bool setAside = false;     // it resolved, but holds what no fresh record holds
  };
  static_assert(sizeof(Entry) <= 32, "an address's entry fits a 32-byte part of its map node");
  // Looks addresses up by a view into the text read, without a copy.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // Reads `text`, which starts at `offset` in the file, from its last line
  // back to its first (a last one without its line feed is torn).
  void LoadLines(std::string_view text, long long offset);
  void LoadLine(std::string_view line, long long offset);
  // The line `where` points to, as the file (or the text loaded) holds it.
  std::optional<std::string> ReadLine(const JournalLine& where) const;
  // A line skipped unread; `torn` when it is the file's last, without its
  // line feed.
  void Unreadable(bool torn);

  std::unique_ptr<JournalFile> file_;
  std::string text_;  // what Load was given, in place of a file
  // The block of the file ReadLine read last: the lines a run prints from
  // the journal mostly lie in the order the run before wrote them, so one
  // read serves the dozens of lines of a block.
  mutable std::string block_;
  mutable long long blockStart_ = -1;
  // The addresses' text, in blocks that are only given back with the
  // journal: one allocation for thousands of addresses.
  std::pmr::monotonic_buffer_resource keys_{64 << 10};
  // By the address as escaped in JSON.
  std::unordered_map<std::pmr::string, Entry, KeyHash, std::equal_to<>> latest_;
  std::vector<size_t> lineEnds_;  // LoadLines' list, kept from block to block
  size_t lines_ = 0;
  size_t skipped_ = 0;
  bool endsMidLine_ = false;  // the file's last line has no line feed
  mutable std::mutex mutex_;  // over appending and reading lines again
};

}  // namespace lichuan
