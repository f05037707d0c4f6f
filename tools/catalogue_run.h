#pragma once
// Runs a catalogue: up to `jobs` addresses in flight at once, at most
// `perHost` connections to one host, and the records handed back in input
// order whatever order they finish in. Memory is bounded by the concurrency:
// addresses are read as workers are ready for them, and a worker waits
// rather than run more than `reorderWindow` addresses ahead of the oldest
// one still being resolved.

#include <cstddef>
#include <functional>
#include <optional>

#include "tools/catalogue_input.h"
#include "tools/catalogue_pages.h"
#include "tools/catalogue_record.h"
#include "web/page_fetch.h"

namespace lichuan {

struct CatalogueSettings {
  int jobs = 4;
  int perHost = 4;
  FetchOptions fetch;
  const PageArchive* archive = nullptr;  // --write-pages, or null
  size_t reorderWindow = 0;              // 0: 1024 or 64 per job, whichever is more
  // One address at a time on the calling thread, which must hold a
  // FetchSession (the Windows page fetch is synchronous and needs OLE set up
  // on its thread). Otherwise `jobs` worker threads hold their own.
  bool onCallingThread = false;
};

struct CatalogueHandlers {
  // Each record, in input order, on the calling thread.
  std::function<void(const AddressRecord&)> write;
  // Called on the calling thread at least ten times a second while the run
  // lasts, with the number of addresses once the input is known.
  std::function<void(std::optional<size_t> total)> tick;
  // Each hop as it completes (only when running on the calling thread).
  std::function<void(const HopRecord&)> hop;
};

void RunCatalogue(AddressSource& source, const CatalogueSettings& settings,
                  const CatalogueHandlers& handlers);

}  // namespace lichuan
