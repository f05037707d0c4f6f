#pragma once
// --suggest-markers GOOD_DIR NEW_DIR: a marker table proposed from two page
// archives of --write-pages, one from a run that resolved and one from a run
// of the same addresses after the site changed its templates. For each
// address and hop, the link the good run cut is looked for on the new page;
// where it stands there whole, the text around it is an example the
// proposed markers must cut. Nothing is fetched, and nothing is applied: the
// proposal is for --markers on the catalogue, then for the repository's
// marker table.

#include <string>

#include "web/download_link_resolver.h"

namespace lichuan {

struct MarkerSuggestion {
  std::string table;   // the proposed table in the --markers format (UTF-8)
  std::string report;  // for each hop, what the proposal cuts and what changed (UTF-8, escaped)
  // 0 when every hop whose markers fail got markers that cut every example,
  // held out or not; 1 when one did not, or when there was nothing to learn
  // from; 2 when an archive cannot be read (`report` says why).
  int status = 0;
};

// Proposes a table from the archives in `goodDirectory` and `newDirectory`
// (UTF-8 paths). `current` is the table the new run used: a hop whose
// markers still cut every example keeps them. The report's side-by-side
// view of old and new markers fits in `columns`.
MarkerSuggestion SuggestMarkers(const std::string& goodDirectory, const std::string& newDirectory,
                                const HopMarkerTable& current, int columns = 80);

}  // namespace lichuan
