/*
 * Runs one checked address through ResolveDownloadLink and turns each HopReport into a HopRecord
 * as it arrives, saving each fetched page when an archive is given. Afterwards the outcome is
 * classed from the final link. An empty link means the last hop failed, and a link that
 * WhyNotLaunchable refuses is a failure of that hop. Any other link is the download address.
 */
#include "tools/catalogue_resolve.h"

#include <chrono>

#include "web/decoding/ansi_code_page.h"
#include "web/download_address.h"

namespace lichuan {
namespace {

std::string CutUtf8(std::string_view ansi, size_t limit) {
  return Utf8FromAnsi(ansi.substr(0, std::min(ansi.size(), limit)));
}

}  // namespace

AddressRecord ResolveCatalogueAddress(size_t number, const CatalogueAddress& input, const PageFetcher& fetch,
                                      const PageArchive* archive,
                                      const std::function<void(const HopRecord&)>& onHop) {
  AddressRecord record;
  record.number = number;
  record.typed = input.typed;
  // A refused input is never fetched, so its record has no hops and failedHop stays 0.
  if (!input.problem.empty()) {
    record.reason = input.problem;
    return record;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto observe = [&](const HopReport& report) {
    HopRecord hop;
    hop.hop = report.hop;
    hop.address = Utf8FromAnsi(report.address);
    hop.fetchFailure = report.fetchFailure;
    hop.pageLength = report.page.size();
    hop.result = report.result;
    // The link is cut in ANSI bytes before conversion, to at most kShownLinkBytes bytes.
    hop.link = CutUtf8(report.link, kShownLinkBytes);
    if (archive != nullptr && report.fetchFailure.empty())
      hop.pageFile = archive->Save(number, hop.hop, report.page);
    if (onHop) onHop(hop);
    record.hops.push_back(std::move(hop));
  };
  const Text link = ResolveDownloadLink(input.address, fetch, observe);
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const HopRecord& last = record.hops.back();
  record.failedHop = last.hop;
  if (CompareText(link, "") == 0) {
    record.reason = HopFailure(last);
  } else if (const std::string why = WhyNotLaunchable(link); !why.empty()) {
    record.reason = "not a download address: " + why;
    record.refusedLink = CutUtf8(link, kShownLinkBytes);
  } else {
    // Reset so that a resolved record reports no failed hop.
    record.failedHop = 0;
    record.download = Utf8FromAnsi(link);
  }
  return record;
}

}  // namespace lichuan
