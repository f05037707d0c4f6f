/*
 * Writes --write-pages archives and reads their index back. The constructor opens the directory
 * and writes the index header. Save, called from many workers, writes each fetched page as a new
 * file under a semaphore that limits how many page files are open, then adds the hop's line to the
 * index under the mutex. The first failure, from a page or from the index, is kept in failure_,
 * and failed_ makes later Saves do nothing; Finish closes the index. ReadPageIndex checks the
 * header and the shape of each line, and FoundLink and IndexedLink read the link out of the
 * outcome column.
 */
#include "catalogue/page_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "catalogue/control_escape.h"
#include "catalogue/failure_wording.h"
#include "catalogue/whole_file.h"
#include "encoding/cp936_utf8.h"

namespace lichuan {
namespace {

constexpr std::string_view kIndexHeader = "file\tnumber\taddress\thop\thop address\tstatus\thop outcome\n";
// A hop's outcome when it cut a link: this, then the link.
constexpr std::string_view kLinkOutcome = "link ";

// NNNNNN-hopH.html, as Save names a page.
bool IsPageName(std::string_view name) {
  // For "000042-hop2.html", dash is 6, the six bytes before it are digits, and "-hop2.html" is 10
  // bytes with '2' in range. A name that starts with "-hop" gives dash 0 and is refused.
  const size_t dash = name.find("-hop");
  return dash > 0 && dash != std::string_view::npos &&
         std::all_of(name.begin(), name.begin() + static_cast<long>(dash), IsAsciiDigit) &&
         name.substr(dash).size() == 10 && name[dash + 4] >= '1' && name[dash + 4] <= '3' &&
         name.substr(dash + 5) == ".html";
}

}  // namespace

PageArchive::PageArchive(const std::string& directoryUtf8) : directoryName_(directoryUtf8) {
  directory_ = NewFileDirectory::Open(directoryUtf8, problem_);
  if (!directory_) return;
  std::string why;
  index_ = directory_->Create("index.tsv", why);
  // Failing to make the file and failing to write its header both become the archive's problem, so
  // Ready() is false.
  if (!index_ || !(why = index_->Write(kIndexHeader)).empty())
    problem_ = "cannot write " + directoryUtf8 + "/index.tsv: " + why;
}

void PageArchive::Fail(const std::string& file, const std::string& why) {
  std::lock_guard lock(mutex_);
  // Only the first failure is kept; any later ones, from other workers, are dropped.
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
  // A failure reported by Close is kept only when no earlier failure is already held.
  if (!why.empty() && failure_.empty()) {
    failure_ = "cannot write " + directoryName_ + "/index.tsv: " + why;
    failed_ = true;
  }
}

std::string PageArchive::Save(size_t number, const std::string& typed, const HopRecord& hop,
                              std::string_view page, std::string_view link) {
  // failed_ is atomic and read without the lock, so a Save that races with a failure may still
  // write its page; its index line is then dropped by the check made under the lock.
  if (failed_) return "";
  std::string name;
  if (hop.fetchFailure.empty()) {
    char buffer[64];
    // Number 42 at hop 2 gives "000042-hop2.html". A hop whose fetch failed gets no file, and its
    // name stays empty.
    std::snprintf(buffer, sizeof buffer, "%06zu-hop%d.html", number, hop.hop);
    name = buffer;
    std::string why;
    // Held across create, write and close, so at most kPageFilesAtOnce page files are open at
    // once. The inner block destroys the file before its slot is given back.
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
  // A link no longer than kMaxHopLinkLength is written whole, converted from CP936. A longer one
  // falls back to hop.link, the form already shown.
  const std::string outcome =
      hop.result == CutResult::LinkFound && hop.fetchFailure.empty()
          ? std::string(kLinkOutcome) +
                (link.size() <= static_cast<size_t>(kMaxHopLinkLength) ? Utf8FromCp936(link) : hop.link)
          : FailureWording::Hop(hop);
  // The columns follow kIndexHeader, with "-" for no file and for an unknown status. Text fields
  // are escaped so that a tab or line feed inside them cannot split the line.
  const std::string line =
      (name.empty() ? "-" : name) + '\t' + std::to_string(number) + '\t' + EscapeControls(typed) + '\t' +
      std::to_string(hop.hop) + '\t' + EscapeControls(hop.address) + '\t' +
      (hop.status != 0 ? std::to_string(hop.status) : "-") + '\t' + EscapeControls(outcome) + '\n';
  std::lock_guard lock(mutex_);
  // index_ is null after Finish, so a late Save still returns its page's name but does not touch
  // the closed index.
  if (!failure_.empty() || !index_) return name;
  if (const std::string why = index_->Write(line); !why.empty()) {
    failure_ = "cannot write " + directoryName_ + "/index.tsv: " + why;
    failed_ = true;
  }
  return name;
}

std::optional<std::vector<PageIndexLine>> ReadPageIndex(const std::string& directory, std::string& problem) {
  const std::string path = directory + "/index.tsv";
  const std::optional<std::string> bytes = ReadArchiveFile(path, kMaxIndexBytes, problem);
  if (!bytes) {
    problem = path + ": cannot read: " + problem;
    return std::nullopt;
  }
  std::vector<PageIndexLine> lines;
  std::string_view rest = *bytes;
  // A UTF-8 byte-order mark before the header is skipped.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // When the last line has no line feed, the rest is taken whole, which ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    // Splits on every tab, so "a\t\tb" gives three fields with an empty middle one, and a line
    // without tabs gives one field.
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (number == 1) {
      if (fields.size() != 7 || fields[0] != "file" || fields[6] != "hop outcome") {
        problem = path + ": not an index written by --write-pages (its first line is not the header)";
        return std::nullopt;
      }
      continue;
    }
    // The hop column must be a single digit from 1 to 3, and the file column must be "-" or a page
    // name. strtoull reads the leading digits of the number column, giving 0 when there are none.
    if (fields.size() != 7 || fields[3].size() != 1 || fields[3][0] < '1' || fields[3][0] > '3' ||
        (fields[0] != "-" && !IsPageName(fields[0]))) {
      problem = path + ":" + std::to_string(number) + ": not a line of an index written by --write-pages";
      return std::nullopt;
    }
    lines.push_back({static_cast<size_t>(std::strtoull(std::string(fields[1]).c_str(), nullptr, 10)),
                     std::string(fields[0]), std::string(fields[2]), std::string(fields[4]),
                     fields[3][0] - '0', std::string(fields[6])});
  }
  // A run writes its lines as pages come in; in the catalogue's order, the
  // pages learnt from and those held out are the same from one run to the next.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const PageIndexLine& a, const PageIndexLine& b) { return a.number < b.number; });
  return lines;
}

bool FoundLink(const PageIndexLine& line) {
  // An outcome shorter than the prefix compares fewer bytes, so it does not match.
  return line.outcome.compare(0, kLinkOutcome.size(), kLinkOutcome) == 0;
}

std::optional<std::string> IndexedLink(const PageIndexLine& line) {
  if (!FoundLink(line)) return std::nullopt;
  return UnescapeControls(std::string_view(line.outcome).substr(kLinkOutcome.size()));
}

}  // namespace lichuan
