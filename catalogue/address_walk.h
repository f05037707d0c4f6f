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

// Walks `input` (the address numbered `number` in the catalogue) through the
// resolver, each page fetched by `fetcher` with cookies of this address's
// own and cut between the fetcher's markers. A cut that is no link ends the
// walk there; a final link that is no download address (download_address.h)
// counts as a failure of hop 3. `archive` may be null; `onHop`, when set,
// sees each hop as it completes. A record whose fetch was abandoned says so.
AddressRecord WalkCatalogueAddress(size_t number, const CatalogueAddress& input, CatalogueFetcher& fetcher,
                                   PageArchive* archive,
                                   const std::function<void(const HopRecord&)>& onHop = {});

// A line refused as it was read: its record, with nothing fetched.
AddressRecord RefusedAddressRecord(size_t number, const CatalogueAddress& input);

}  // namespace lichuan
