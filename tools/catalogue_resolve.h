#pragma once
// One address of a catalogue through the resolver the window uses, with what
// each hop did recorded for the output, the trace and the page archive.

#include "tools/catalogue_input.h"
#include "tools/catalogue_pages.h"
#include "tools/catalogue_record.h"
#include "web/download_link_resolver.h"

namespace lichuan {

// Resolves `input` (the address numbered `number` in the catalogue) through
// `fetch`. A final link that is no download address (download_address.h)
// counts as a failure of hop 3. `archive` may be null; `onHop`, when set,
// sees each hop as it completes.
AddressRecord ResolveCatalogueAddress(size_t number, const CatalogueAddress& input, const PageFetcher& fetch,
                                      const PageArchive* archive,
                                      const std::function<void(const HopRecord&)>& onHop = {});

}  // namespace lichuan
