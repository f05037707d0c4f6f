/*
 * Writes fetched pages into one directory, one file per hop, and appends a tab-separated row per
 * hop to index.tsv. On failure the constructor sets problem_ and leaves index_ closed, so Index
 * then does nothing. Save opens its own stream on each call and changes no member.
 */
#include "tools/catalogue_pages.h"

#include <cstdio>
#include <system_error>

#include "tools/catalogue_escape.h"

namespace lichuan {

PageArchive::PageArchive(const std::string& directoryUtf8)
    : directory_(std::u8string(directoryUtf8.begin(), directoryUtf8.end())) {
  std::error_code error;
  std::filesystem::create_directories(directory_, error);
  if (error) {
    problem_ = "cannot create " + directoryUtf8 + ": " + error.message();
    return;
  }
  index_.open(directory_ / "index.tsv", std::ios::binary | std::ios::trunc);
  if (!index_) {
    problem_ = "cannot write " + directoryUtf8 + "/index.tsv";
    return;
  }
  index_ << "file\tnumber\taddress\thop\thop address\thop outcome\taddress outcome\n";
}

std::string PageArchive::Save(size_t addressNumber, int hop, std::string_view page) const {
  char name[64];
  // Example: address 12, hop 2 gives 000012-hop2.html.
  std::snprintf(name, sizeof name, "%06zu-hop%d.html", addressNumber, hop);
  std::ofstream file(directory_ / name, std::ios::binary | std::ios::trunc);
  file.write(page.data(), static_cast<std::streamsize>(page.size()));
  file.close();
  // The stream state after close reports a failed write or close, which gives "".
  return file ? name : "";
}

void PageArchive::Index(const AddressRecord& record) {
  if (!index_.is_open()) return;
  const std::string typed = EscapeControls(record.typed);
  const std::string outcome = record.Resolved() ? "resolved" : EscapeControls(FailureText(record));
  for (const HopRecord& hop : record.hops) {
    const bool linked = hop.fetchFailure.empty() && hop.result == HopResult::LinkFound;
    index_ << (hop.pageFile.empty() ? "-" : hop.pageFile) << '\t' << record.number << '\t' << typed << '\t'
           << hop.hop << '\t' << EscapeControls(hop.address) << '\t'
           << EscapeControls(linked ? "link " + hop.link : HopFailure(hop)) << '\t' << outcome << '\n';
  }
  // An address refused before any hop still gets one row, with "-" in the hop columns.
  if (record.hops.empty())
    index_ << "-\t" << record.number << '\t' << typed << "\t-\t-\t-\t" << outcome << '\n';
  // Flushed after each record, so the index holds every address indexed so far.
  index_.flush();
}

}  // namespace lichuan
