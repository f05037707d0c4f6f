#pragma once
// One address of a catalogue through the resolver the window uses, with what
// each hop did recorded for the output, the trace and the page archive.

#include <functional>

#include "catalogue/fetch.h"
#include "catalogue/input.h"
#include "catalogue/page_archive.h"
#include "catalogue/record.h"
#include "web/download_link_resolver.h"

namespace lichuan {

// Fetches the page of a hop (1 to 3), retries and all, with the cookies of
// the address being resolved.
using HopFetcher = std::function<RetriedFetch(const Text& address, int hop, CookieJar* cookies)>;

// Resolves `input` (the address numbered `number` in the catalogue) through
// `fetch`, with cookies of its own. A final link that is no download address (download_address.h)
// counts as a failure of hop 3. `archive` may be null; `onHop`, when set,
// sees each hop as it completes. A record whose fetch was abandoned says so.
// The links are cut between `markers`.
AddressRecord ResolveCatalogueAddress(size_t number, const CatalogueAddress& input, const HopFetcher& fetch,
                                      PageArchive* archive,
                                      const std::function<void(const HopRecord&)>& onHop = {},
                                      const HopMarkerTable& markers = kHopMarkers);

}  // namespace lichuan
