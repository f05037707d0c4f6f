#include "catalogue/address_walk.h"

#include <cctype>
#include <chrono>

#include "encoding/cp936_utf8.h"
#include "catalogue/failure_wording.h"
#include "catalogue/near_match.h"
#include "catalogue/control_escape.h"
#include "web/download_address.h"
#include "web/download_link_resolver.h"
#include "web/link_shape.h"

namespace lichuan {
namespace {

// How near a page that is no HTTP error came to the marker it lacks.
std::string NearMatchOf(const HopObservation& report, const HopMarkers& markers) {
  if (report.result == CutResult::StartMarkerMissing)
    return DescribeNearMatch(FindNearMatch(report.page, markers.start), markers.start);
  if (report.result != CutResult::EndMarkerMissing) return "";
  const int start = FindText(report.page, markers.start, 0, LetterCase::Ignored);
  const size_t afterStart = static_cast<size_t>(start - 1) + markers.start.size();
  return DescribeNearMatch(FindNearMatch(report.page, markers.end, afterStart), markers.end);
}

// %XX escapes turned back into bytes: the fetch reports the address as sent,
// with non-ASCII bytes escaped, where the hop has it as typed.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto hex = [&](size_t at) {
      return at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]));
    };
    if (text[i] == '%' && hex(i + 1) && hex(i + 2)) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

AddressRecord ResolveCatalogueAddress(size_t number, const CatalogueAddress& input, const HopFetcher& fetch,
                                      PageArchive* archive,
                                      const std::function<void(const HopRecord&)>& onHop,
                                      const HopMarkerTable& markers) {
  AddressRecord record;
  record.number = number;
  record.typed = input.typed;
  if (!input.problem.empty()) {
    record.reason = input.problem;
    return record;
  }
  const auto started = std::chrono::steady_clock::now();
  // What the fetch of the hop under way told beside its page.
  HopRecord facts;
  CookieJar cookies;  // this address's alone
  // A hop whose cut is no link ends the walk: the resolver goes on to the
  // next hop, which is then not fetched and not recorded.
  std::string notALink;
  const PageFetcher pageFetcher = [&](const Text& address) {
    if (!notALink.empty()) {
      FetchOutcome none;
      none.failure = "not fetched";
      none.failureLasts = true;
      return none;
    }
    RetriedFetch attempt = fetch(address, facts.hop + 1, &cookies);
    facts.hop += 1;
    facts.status = attempt.outcome.status;
    facts.finalAddress = attempt.outcome.finalAddress;
    facts.charset = attempt.outcome.charset;
    facts.attempts = attempt.attempts;
    record.abandoned = record.abandoned || attempt.abandoned;
    return std::move(attempt.outcome);
  };
  const auto observe = [&](const HopObservation& report) {
    if (!notALink.empty()) return;
    // A final link that is no download address at all keeps that reason.
    if (report.result == CutResult::LinkFound && (report.hop < 3 || WhyNotLaunchable(report.link).empty()))
      notALink = WhyNotALink(report.hop, report.link);
    HopRecord hop = facts;
    hop.hop = report.hop;
    hop.address = Utf8FromCp936(report.address);
    hop.fetchFailure = report.fetchFailure;
    if (PercentDecoded(hop.finalAddress) == PercentDecoded(hop.address)) hop.finalAddress = hop.address;
    hop.address = ShownUtf8(hop.address);
    hop.finalAddress = ShownUtf8(hop.finalAddress);
    hop.pageLength = report.page.size();
    hop.result = report.result;
    hop.link = ShownCp936(report.link);
    if (hop.fetchFailure.empty() && !hop.ErrorPage())
      hop.nearMatch = NearMatchOf(report, markers[report.hop - 1]);
    if (archive != nullptr && !record.abandoned)
      hop.pageFile = archive->Save(number, record.typed, hop, report.page, report.link);
    record.attempts = std::max(record.attempts, hop.attempts);
    if (onHop) onHop(hop);
    record.hops.push_back(std::move(hop));
  };
  const Text link = ResolveDownloadLink(input.address, pageFetcher, observe, markers);
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const HopRecord& last = record.hops.back();
  record.failedHop = last.hop;
  if (!notALink.empty()) {
    record.reason = notALink;
    record.wrongPlace = true;
  } else if (CompareText(link, "") == 0) {
    record.reason = FailureWording::Hop(last);
  } else if (const std::string why = WhyNotLaunchable(link); !why.empty()) {
    record.reason = "not a download address: " + why;
    record.refusedLink = ShownCp936(link);
  } else {
    record.failedHop = 0;
    record.download = Utf8FromCp936(link);
  }
  return record;
}

}  // namespace lichuan
