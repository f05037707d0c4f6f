#pragma once
// The three-hop walk from a software page of the download site to its final
// download address: fetch a page, cut the next link out of it between fixed
// markers, fetch that link on the same host, and so on.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "hop_markers.h"
#include "text/text_operations.h"
#include "web/hop_marker_table.h"
#include "web/page_fetch.h"

namespace lichuan {

// The site's page templates, matched as plain text: web/hop_markers.txt,
// compiled in by the build (cmake/hop_markers.cmake runs lichuan-hop-markers).
inline constexpr HopMarkerTable kHopMarkers{{LICHUAN_HOP_MARKERS}};

// Links of hops 1 and 2 longer than this end the walk: no real path is, and
// a hostile page could otherwise make one as long as itself.
inline constexpr int kMaxHopLinkLength = 32767;

// What cutting a hop's link out of its page gave.
enum class CutResult {
  LinkFound,
  StartMarkerMissing,
  EndMarkerMissing,
  EmptyLink,
  LinkTooLong,  // a hop 1 or 2 link over kMaxHopLinkLength bytes
  LeavesHttps,  // an absolute http:// link on a walk that began over https
};

// What one hop did, as the walk reports it to its observer: for a person
// finding out why a page failed, and for the records of a catalogue run.
struct HopObservation {
  int hop = 0;               // 1, 2 or 3
  Text address;              // the address fetched
  std::string fetchFailure;  // why the fetch failed, empty when it completed
  std::string_view page;     // the page as the markers were searched in it; valid during the call
  CutResult result = CutResult::LinkFound;
  Text link;           // the link cut out of the page (empty unless LinkFound or LeavesHttps)
  int linkLength = 0;  // the length of the link found, also when it was too long to keep
};

// Where the link lies between a hop's markers: after the first start marker,
// up to the next end marker, letters' case ignored. The one rule by which
// the walk, and whatever must agree with it, cuts a link; a link too long to
// take is never copied out of its page.
struct LinkSpan {
  CutResult result = CutResult::LinkFound;  // LinkFound, a marker missing or EmptyLink
  int from = 0;                             // 1-based position of its first byte
  int length = 0;
};
LinkSpan FindLink(std::string_view page, const HopMarkers& markers);

using PageFetcher = std::function<FetchOutcome(const Text& address)>;
// Sees each hop as it completes and says whether the walk goes on: false
// ends it there, with the empty text, before the next page is fetched.
using HopObserver = std::function<bool(const HopObservation&)>;

// Whatever stands between "//" and the first "/", "?", "#" or "\\" after it
// (from the start of the address when there is no "//"): the host and port
// the request for the address goes to, with any user information.
Text ExtractHost(const Text& address);

// The final download address, or the empty text when hop 1 or hop 2 finds no
// link it may follow. Hop 3's link is returned as found, so it may be empty
// too. Hops 2 and 3 go to the page address's host with its scheme: a walk
// that began over https never continues over plain http.
Text ResolveDownloadLink(const Text& address);
// With FetchPageWithOutcome under these options, and cookies kept for this
// resolution only.
Text ResolveDownloadLink(const Text& address, FetchOptions options, const HopObserver& observer = {});
// `markers` replaces the built-in table (lichuan-resolve --markers).
Text ResolveDownloadLink(const Text& address, const PageFetcher& fetch, const HopObserver& observer = {},
                         const HopMarkerTable& markers = kHopMarkers);

}  // namespace lichuan
