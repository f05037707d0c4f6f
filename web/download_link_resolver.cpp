#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

// Why TextBetween found nothing; only worked out when someone is listening.
HopResult DiagnoseMissingLink(const Text& page, const HopMarkers& markers) {
  const int start = FindText(page, markers.start, 0, LetterCase::Ignored);
  if (start == -1) return HopResult::StartMarkerMissing;
  const int afterStart = start + TextLength(markers.start);
  if (FindText(page, markers.end, afterStart, LetterCase::Ignored) == -1) return HopResult::EndMarkerMissing;
  return HopResult::EmptyLink;
}

// The address of the next hop. A link that is already an absolute address is
// taken as it stands: gluing it after "http://" + host would give a malformed
// address. Anything else is a path on the page's host.
Text NextHopAddress(const Text& host, const Text& link) {
  if (StartsWithIgnoringCase(link, "http://") || StartsWithIgnoringCase(link, "https://")) return link;
  return ConcatText({"http://", host, link});
}

}  // namespace

Text ExtractHost(const Text& address) {
  const int length = TextLength(address);
  const int p = FindText(address, "//");
  const Text rest = TextRight(address, length - p - 1);
  const int q = FindText(rest, "/");
  return q == -1 ? rest : TextLeft(rest, q - 1);
}

Text ResolveDownloadLink(const Text& address) {
  return ResolveDownloadLink(address, [](const Text& next) { return FetchPageWithOutcome(next, {}); });
}

Text ResolveDownloadLink(const Text& address, const PageFetcher& fetch, const HopObserver& observer) {
  const Text host = ExtractHost(address);
  Text next = address;
  Text link;
  for (int hop = 1; hop <= 3; ++hop) {
    const HopMarkers& markers = kHopMarkers[hop - 1];
    FetchOutcome fetched = fetch(next);
    link = TextBetween(fetched.body, markers.start, markers.end);
    if (observer) {
      HopReport report{hop, next, std::move(fetched.failure), fetched.body, HopResult::LinkFound, link};
      if (CompareText(link, "") == 0) report.result = DiagnoseMissingLink(fetched.body, markers);
      observer(report);
    }
    if (CompareText(link, "") == 0 || hop == 3) break;
    next = NextHopAddress(host, link);
  }
  return link;
}

}  // namespace lichuan
