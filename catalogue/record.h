#pragma once
// What became of one address of a catalogue, and the ways it is written out:
// a tab-separated line, a JSON line, the lines --trace shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/download_link_resolver.h"
#include "web/file_check.h"

namespace lichuan {

struct HopRecord {
  int hop = 0;
  std::string address;       // UTF-8
  std::string fetchFailure;  // empty when the page was fetched
  long status = 0;           // the HTTP status of the page, 0 when unknown or not fetched
  std::string finalAddress;  // where the page came from after redirects (UTF-8), or empty
  std::string charset;       // the character set the page was decoded from, or empty
  int attempts = 1;          // fetches made, retries included
  size_t pageLength = 0;
  CutResult result = CutResult::LinkFound;
  std::string nearMatch;  // for a marker missing from a page that is no HTTP error: how near it came
  std::string link;       // UTF-8, as ShownCp936 shows it
  std::string pageFile;   // the page's file name under --write-pages, or empty

  // Whether the page is an HTTP error answer (status 400 and up), whose
  // missing markers tell nothing about the template.
  bool ErrorPage() const { return status >= 400; }
};

// Where a record taken from the journal has its line. The line is read only
// when the record is written (Journal::Complete), from the journal the run
// holds locked.
struct JournalLine {
  long long offset = -1;     // where it starts in the file; -1 for none
  uint32_t length = 0;       // a line held is at most 8 MiB
  uint32_t fileAt = 0;       // where its "file" value starts within it
  uint32_t hash = 0;         // of the line as read at the start
  bool fileChecked = false;  // it has the file object of a check that passed
  std::string_view address;  // as escaped in JSON, held by the journal
};

struct AddressRecord {
  size_t number = 0;        // 1 for the first address
  std::string typed;        // the address as given, UTF-8
  std::string download;     // the download address (UTF-8) when resolved, or when its file check failed
  int failedHop = 0;        // the hop that failed, 0 when the address itself was refused
  std::string reason;       // why it failed (UTF-8); empty when resolved
  std::string refusedLink;  // a final link that is no download address, as ShownCp936 shows it
  double seconds = 0;
  int attempts = 0;         // the most fetches any hop took (0 when nothing was fetched)
  bool abandoned = false;   // the run stopped while it was being resolved
  bool wrongPlace = false;  // the failed hop's markers cut something that is no link (link_shape.h)
  std::vector<HopRecord> hops;
  std::optional<FileFacts> file;  // --check-file: what the file's server said
  std::string journalJson;        // a record taken from the journal: its JSON line as written there
  JournalLine journalLine;        // a record taken from the journal whose line is not read yet

  bool Resolved() const { return reason.empty(); }
  // Resolved to a download address whose file check then failed.
  bool FileFailed() const { return !reason.empty() && !download.empty(); }
};

// "hop 1: ADDRESS (HTTP 200, gb18030, N bytes): link LINK" and the like,
// unescaped.
std::string HopLine(const HopRecord& hop);

// ADDRESS<TAB>DOWNLOAD-ADDRESS or ADDRESS<TAB><TAB>FAILURE, control
// characters escaped, without the line feed. With `fileColumns` (--check-file)
// always six fields: ADDRESS, DOWNLOAD-ADDRESS (kept when the file check
// failed), FAILURE (empty when resolved), SIZE, TYPE, NAME.
std::string TabSeparatedRecord(const AddressRecord& record, bool fileColumns = false);

// The "file" object of a JSON record: status, size, type, name, address.
std::string JsonFileObject(const FileFacts& file);

// One JSON object on one line, without the line feed.
std::string JsonRecord(const AddressRecord& record);

}  // namespace lichuan
