#include "web/download_link_resolver.h"

namespace lichuan {
namespace {

// Why TextBetween found nothing.
HopResult DiagnoseMissingLink(const Text& page, const HopMarkers& markers) {
  const int start = FindText(page, markers.start, 0, LetterCase::Ignored);
  if (start == -1) return HopResult::StartMarkerMissing;
  const int afterStart = start + TextLength(markers.start);
  if (FindText(page, markers.end, afterStart, LetterCase::Ignored) == -1) return HopResult::EndMarkerMissing;
  return HopResult::EmptyLink;
}

bool IsHttps(const Text& address) { return StartsWithIgnoringCase(address, "https://"); }

// The address of the next hop: a path on the page's host, under the page
// address's own scheme. A link that is already an absolute address is taken
// as it stands: gluing it after the scheme and host would give a malformed
// address.
Text NextHopAddress(bool https, const Text& host, const Text& link) {
  if (StartsWithIgnoringCase(link, "http://") || StartsWithIgnoringCase(link, "https://")) return link;
  return ConcatText({https ? "https://" : "http://", host, link});
}

}  // namespace

Text ExtractHost(const Text& address) {
  const int length = TextLength(address);
  const int p = FindText(address, "//");
  const Text rest = TextRight(address, length - p - 1);
  const int q = FindText(rest, "/");
  return q == -1 ? rest : TextLeft(rest, q - 1);
}

Text ResolveDownloadLink(const Text& address) { return ResolveDownloadLink(address, FetchOptions{}); }

Text ResolveDownloadLink(const Text& address, FetchOptions options, const HopObserver& observer) {
  CookieJar cookies;
  options.cookies = &cookies;
  return ResolveDownloadLink(
      address, [&options](const Text& next) { return FetchPageWithOutcome(next, options); }, observer);
}

Text ResolveDownloadLink(const Text& address, const PageFetcher& fetch, const HopObserver& observer) {
  const Text host = ExtractHost(address);
  const bool https = IsHttps(address);
  Text next = address;
  Text link;
  for (int hop = 1; hop <= 3; ++hop) {
    const HopMarkers& markers = kHopMarkers[hop - 1];
    FetchOutcome fetched = fetch(next);
    link = TextBetween(fetched.body, markers.start, markers.end);
    HopResult result = CompareText(link, "") == 0 ? DiagnoseMissingLink(fetched.body, markers)
                                                  : HopResult::LinkFound;
    const int linkLength = TextLength(link);
    if (hop < 3 && result == HopResult::LinkFound) {
      if (linkLength > kMaxHopLinkLength) {
        result = HopResult::LinkTooLong;
        Text().swap(link);  // not held a moment longer than needed
      } else if (https && StartsWithIgnoringCase(link, "http://")) {
        result = HopResult::LeavesHttps;
      }
    }
    if (observer) observer({hop, next, std::move(fetched.failure), fetched.body, result, link, linkLength});
    if (result != HopResult::LinkFound) return {};
    if (hop == 3) break;
    next = NextHopAddress(https, host, link);
  }
  return link;
}

}  // namespace lichuan
