#pragma once
// --suggest-markers GOOD_DIR NEW_DIR: a marker table proposed from two page
// archives of --write-pages, one from a run that resolved and one from a run
// of the same addresses after the site changed its templates. For each
// address and hop, the link the good run cut is looked for on the new page;
// where it stands there whole, the text around it is an example the
// proposed markers must cut. Nothing is fetched, and nothing is applied: the
// proposal is for --markers on the catalogue, then for the repository's
// marker table.

#include <ctime>
#include <string>

#include "web/marker_table.h"

namespace lichuan {

struct MarkerSuggestion {
  std::string table;   // the proposed table in the --markers format (UTF-8)
  std::string report;  // for each hop, what the proposal cuts and what changed (UTF-8, escaped)
  // 0 when every hop whose markers fail got markers that cut every example,
  // held out or not; 1 when one did not, or when there was nothing to learn
  // from; 2 when an archive cannot be read (`report` says why).
  int status = 0;
};

// How long a proposed table is good for once signed: long enough to be
// replaced by the next one before it expires.
inline constexpr std::time_t kProposalLifetime = 30 * 24 * 3600;

// Proposes a table from the archives in `goodDirectory` and `newDirectory`
// (UTF-8 paths). `current` is the table the new run used: a hop whose
// markers still cut every example keeps them. The proposal is ready to
// sign: its version is the current table's plus one (the built-in table's
// when it has none), it expires kProposalLifetime after `now`, and its site
// is `site`. The report's side-by-side view of old and new markers fits in
// `columns`.
MarkerSuggestion SuggestMarkers(const std::string& goodDirectory, const std::string& newDirectory,
                                const MarkerTable& current, const std::string& site, std::time_t now,
                                int columns = 80);

}  // namespace lichuan
