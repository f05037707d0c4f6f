/*
 * Turns a hop's or a record's outcome into the short failure wording used in records and groups.
 * Hop builds on HopKind and adds the near-match note and the attempt count. Record prefixes the
 * hop number, or "input:" for hop 0. Group makes a key shared by records with the same kind of
 * failure: it drops attempt counts and masks digits in fetch failures.
 */
#include "catalogue/failure_wording.h"

#include <string_view>

#include "text/ascii.h"

namespace lichuan {
namespace {

std::string Describe(CutResult result) {
  switch (result) {
    case CutResult::LinkFound: return "link";
    case CutResult::StartMarkerMissing: return "start marker missing";
    case CutResult::EndMarkerMissing: return "end marker missing";
    case CutResult::EmptyLink: return "empty link";
    case CutResult::LinkTooLong: return "link longer than " + std::to_string(kMaxHopLinkLength) + " bytes";
    case CutResult::LeavesHttps: return "link leaves https for http";
  }
  return "?";
}

std::string MaskNumbers(std::string_view text) {
  std::string masked;
  for (const char c : text) {
    if (!IsAsciiDigit(c))
      masked += c;
    else if (masked.empty() || masked.back() != '#')
      masked += '#';
  }
  return masked;
}

}  // namespace

std::string FailureWording::Hop(const HopRecord& hop) {
  std::string failure = HopKind(hop);
  if (hop.fetchFailure.empty() && !hop.nearMatch.empty()) failure.append("; ").append(hop.nearMatch);
  return failure + Attempts(hop);
}

std::string FailureWording::HopKind(const HopRecord& hop) {
  if (!hop.fetchFailure.empty()) return "fetch failed: " + hop.fetchFailure;
  std::string kind = Describe(hop.result);
  // The status is named only when the page was an HTTP error and no link was cut from it.
  if (hop.ErrorPage() && hop.result != CutResult::LinkFound)
    kind.append(" on an HTTP ").append(std::to_string(hop.status)).append(" page");
  return kind;
}

std::string FailureWording::Attempts(const HopRecord& hop) {
  return hop.attempts > 1 ? " (after " + std::to_string(hop.attempts) + " attempts)" : "";
}

std::string FailureWording::Record(const AddressRecord& record) {
  if (record.Resolved()) return "";
  if (record.FileFailed()) return record.reason;
  if (record.failedHop == 0) return "input: " + record.reason;
  return "hop " + std::to_string(record.failedHop) + ": " + record.reason;
}

std::string FailureWording::Group(const AddressRecord& record) {
  if (record.wrongPlace)
    return "hop " + std::to_string(record.failedHop) +
           ": markers match the wrong place: cut text is not a link";
  if (record.FileFailed()) {
    // Cutting off the attempt count keeps retries from splitting a group: "file: fetch failed:
    // HTTP 503 (after 3 attempts)" becomes "file: fetch failed: HTTP 503", then "file: fetch
    // failed: HTTP #".
    const std::string kind = record.reason.substr(0, record.reason.find(" (after "));
    return kind.starts_with("file: fetch failed: ") ? MaskNumbers(kind) : kind;
  }
  // Input failures, records without hops and refused links are grouped by their full Record
  // wording.
  if (record.failedHop == 0 || record.hops.empty() || !record.refusedLink.empty()) return Record(record);
  const HopRecord& last = record.hops.back();
  const std::string kind = HopKind(last);
  // Only fetch failures are masked; a cut result's wording keeps its numbers, such as an HTTP
  // status or the link length limit.
  return "hop " + std::to_string(record.failedHop) + ": " +
         (last.fetchFailure.empty() ? kind : MaskNumbers(kind));
}

}  // namespace lichuan
