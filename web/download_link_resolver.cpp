#include "web/download_link_resolver.h"

#include "web/address_parts.h"
#include "web/download_address.h"

namespace lichuan {
namespace {

// The address of the next hop: a path on the page's host, under the page
// address's own scheme. A link that is already an absolute address is taken
// as it stands, and one relative to the scheme ("//host/path") goes to its
// own host under the page's scheme, as a browser follows them: gluing either
// after the scheme and host would give a malformed address.
Text NextHopAddress(bool https, const Text& host, const Text& link) {
  if (StartsWithIgnoringCase(link, "http://") || StartsWithIgnoringCase(link, "https://")) return link;
  if (StartsWithIgnoringCase(link, "//")) return ConcatText({https ? "https:" : "http:", link});
  return ConcatText({https ? "https://" : "http://", host, link});
}

}  // namespace

LinkSpan FindLink(std::string_view page, const HopMarkers& markers) {
  const int start = FindText(page, markers.start, 0, LetterCase::Ignored);
  if (start == -1) return {CutResult::StartMarkerMissing};
  const int from = start + TextLength(markers.start);
  const int end = FindText(page, markers.end, from, LetterCase::Ignored);
  if (end == -1) return {CutResult::EndMarkerMissing};
  if (end == from) return {CutResult::EmptyLink};
  return {CutResult::LinkFound, from, end - from};
}

Text ExtractHost(const Text& address) {
  // The host ends where the request's own parser ends it. The address is
  // CP936 text, whose double-byte characters may end in a backslash.
  return Text(
      SplitAddress(address, AuthorityStart::AfterFirstSlashesOrAtStart, AddressBytes::Cp936).authority);
}

Text ResolveDownloadLink(const Text& address) { return ResolveDownloadLink(address, FetchOptions{}); }

Text ResolveDownloadLink(const Text& address, FetchOptions options, const HopObserver& observer) {
  CookieJar cookies;
  options.cookies = &cookies;
  return ResolveDownloadLink(
      address, [&options](const Text& next) { return FetchPageWithOutcome(next, options); }, observer);
}

Text ResolveDownloadLink(const Text& address, const PageFetcher& fetch, const HopObserver& observer,
                         const HopMarkerTable& table) {
  const Text host = ExtractHost(address);
  const bool https = IsHttps(address);
  Text next = address;
  Text link;
  for (int hop = 1; hop <= 3; ++hop) {
    const HopMarkers& markers = table[hop - 1];
    FetchOutcome fetched = fetch(next);
    const LinkSpan span = FindLink(fetched.body, markers);
    CutResult result = span.result;
    if (hop < 3 && span.length > kMaxHopLinkLength) result = CutResult::LinkTooLong;
    link = result == CutResult::LinkFound ? TextMid(fetched.body, span.from, span.length) : Text();
    if (hop < 3 && result == CutResult::LinkFound && https && StartsWithIgnoringCase(link, "http://"))
      result = CutResult::LeavesHttps;
    const int linkLength = span.length;
    if (observer &&
        !observer({hop, next, std::move(fetched.failure), fetched.body, result, link, linkLength}))
      return {};
    if (result != CutResult::LinkFound) return {};
    if (hop == 3) break;
    next = NextHopAddress(https, host, link);
  }
  return link;
}

}  // namespace lichuan
