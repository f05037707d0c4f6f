#pragma once
// --write-pages: every fetched page kept as the text the markers were
// searched in, so that whoever maintains the program can see how a page
// template changed. Files are named NNNNNN-hopH.html after the address's
// place in the catalogue and the hop; index.tsv, written as pages are saved
// and header first, maps each name to its address and what the hop found.
// Every file is made new (files.h) in a directory that must be
// empty or new; the first write that fails is kept, and the run stops on it.

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>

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

}  // namespace lichuan
