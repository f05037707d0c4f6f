#pragma once
// --write-pages: every fetched page kept as the text the markers were
// searched in, so that whoever maintains the program can see how a page
// template changed. Files are named NNNNNN-hopH.html after the address's
// place in the catalogue and the hop; index.tsv, written as pages are saved
// and header first, maps each name to its address and what the hop found.
// Every file is made new (files.h) in a directory that must be
// empty or new; the first write that fails is kept, and the run stops on it.
// The index is written here and read back here (--suggest-markers), its
// text fields escaped by EscapeControls and undone by UnescapeControls.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/files.h"
#include "catalogue/record.h"
#include "web/transfers.h"

namespace lichuan {

class PageArchive {
 public:
  // Opens `directoryUtf8`, creating it when needed; Ready() tells whether it
  // could, Problem() why not.
  explicit PageArchive(const std::string& directoryUtf8);

  bool Ready() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }

  // Keeps one hop of the address numbered `number` (typed as `typed`): its
  // page (bytes in CP936) as a new file, unless the fetch failed, and its
  // line in the index, with the link cut (`link`, CP936) whole up to the
  // resolver's limit, so that markers can be learnt from long signed
  // addresses too. Returns the page's file name, or "" when there is none.
  // Safe from any thread.
  std::string Save(size_t number, const std::string& typed, const HopRecord& hop, std::string_view page,
                   std::string_view link);

  // Closes the index, which may report a write that failed late.
  void Finish();

  // The first write that failed, naming the file ("" while none has).
  std::string Failure() const;
  bool Failed() const { return failed_; }

 private:
  void Fail(const std::string& file, const std::string& why);

  std::string directoryName_;
  std::string problem_;
  std::unique_ptr<NewFileDirectory> directory_;
  mutable std::mutex mutex_;  // the index and the failure
  std::unique_ptr<NewFile> index_;
  std::string failure_;
  std::atomic<bool> failed_{false};
  // The descriptors a run keeps for page files: more workers wait.
  std::counting_semaphore<kPageFilesAtOnce> files_{kPageFilesAtOnce};
};

// One line of an index, as read back; its text as the index writes it
// (escaped), so that addresses compare as they were written.
struct PageIndexLine {
  size_t number = 0;       // the address's place in the catalogue
  std::string file;        // NNNNNN-hopH.html, or "-" when the fetch failed
  std::string address;     // as the index writes it (escaped)
  std::string hopAddress;  // the address fetched at this hop (escaped)
  int hop = 0;
  std::string outcome;  // escaped
};

// An index holds a line per hop of every address; far more than a catalogue
// of a million addresses needs, and read only after its size is known.
inline constexpr size_t kMaxIndexBytes = size_t{256} << 20;

// The lines of `directory`'s index.tsv in the catalogue's order; nullopt
// with `problem` set (naming the file, and the line when one is wrong) when
// it cannot be read or is not an index PageArchive wrote. A byte-order mark
// and CR LF line ends, as an editor may leave them, are read as the index's
// own.
std::optional<std::vector<PageIndexLine>> ReadPageIndex(const std::string& directory, std::string& problem);

// Whether the hop of `line` cut a link.
bool FoundLink(const PageIndexLine& line);
// That link as the index shows it, unescaped (UTF-8): whole up to the
// resolver's limit, longer ones cut as ShownUtf8 cuts them. None when the
// hop cut none.
std::optional<std::string> IndexedLink(const PageIndexLine& line);

}  // namespace lichuan
