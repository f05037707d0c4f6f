#include "catalogue/page_archive.h"

#include <cstdio>

#include "catalogue/control_escape.h"
#include "catalogue/failure_wording.h"
#include "encoding/cp936_utf8.h"

namespace lichuan {

PageArchive::PageArchive(const std::string& directoryUtf8) : directoryName_(directoryUtf8) {
  directory_ = NewFileDirectory::Open(directoryUtf8, problem_);
  if (!directory_) return;
  std::string why;
  index_ = directory_->Create("index.tsv", why);
  if (!index_ ||
      !(why = index_->Write("file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n")).empty())
    problem_ = "cannot write " + directoryUtf8 + "/index.tsv: " + why;
}

void PageArchive::Fail(const std::string& file, const std::string& why) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return;
  failure_ = "cannot write " + directoryName_ + "/" + file + ": " + why;
  failed_ = true;
}

std::string PageArchive::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void PageArchive::Finish() {
  std::lock_guard lock(mutex_);
  if (!index_) return;
  const std::string why = index_->Close();
  index_.reset();
  if (!why.empty() && failure_.empty()) {
    failure_ = "cannot write " + directoryName_ + "/index.tsv: " + why;
    failed_ = true;
  }
}

std::string PageArchive::Save(size_t number, const std::string& typed, const HopRecord& hop,
                              std::string_view page, std::string_view link) {
  if (failed_) return "";
  std::string name;
  if (hop.fetchFailure.empty()) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%06zu-hop%d.html", number, hop.hop);
    name = buffer;
    std::string why;
    files_.acquire();
    {
      const std::unique_ptr<NewFile> file = directory_->Create(name, why);
      if (file) why = file->Write(page);
      if (file && why.empty()) why = file->Close();
    }
    files_.release();
    if (!why.empty()) {
      Fail(name, why);
      return "";
    }
  }
  const std::string outcome =
      hop.result == CutResult::LinkFound && hop.fetchFailure.empty()
          ? "link " + (link.size() <= static_cast<size_t>(kMaxHopLinkLength) ? Utf8FromCp936(link) : hop.link)
          : FailureWording::Hop(hop);
  const std::string line =
      (name.empty() ? "-" : name) + '\t' + std::to_string(number) + '\t' + EscapeControls(typed) + '\t' +
      std::to_string(hop.hop) + '\t' + EscapeControls(hop.address) + '\t' +
      (hop.status != 0 ? std::to_string(hop.status) : "-") + '\t' + EscapeControls(outcome) + '\n';
  std::lock_guard lock(mutex_);
  if (!failure_.empty() || !index_) return name;
  if (const std::string why = index_->Write(line); !why.empty()) {
    failure_ = "cannot write " + directoryName_ + "/index.tsv: " + why;
    failed_ = true;
  }
  return name;
}

}  // namespace lichuan
