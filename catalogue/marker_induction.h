#pragma once
// New markers read off pages: where the link a hop led to before a template
// change is known, the text around it on the changed pages tells what the
// markers must become. A proposal is learnt from some of the pages and
// checked on the others before it is made, and it is kept as short as the
// pages allow, so that it holds on pages it has not seen: tomorrow's, and
// those of addresses the archives did not hold.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/download_link_resolver.h"

namespace lichuan {

// Proposed markers are never longer; most stop far earlier, at the edge of
// the link's element or line.
inline constexpr size_t kMaxProposedMarkerBytes = 256;

// One page of a hop after the change and the link the same address's page
// held before it (CP936), kept as the text around the link only, so that
// the memory held does not grow with the pages' size.
struct MarkerExample {
  std::string name;  // the page's file, for the report
  Text link;
  size_t at = 0;       // where the link stands on the page (0-based)
  std::string before;  // up to kExampleWindowBytes right before the link
  std::string after;   // up to kExampleWindowBytes right after it
  // Whether a marker of length L (index L) before or after the link would
  // begin or end on a character boundary, as the resolver steps through the
  // page; and the longest marker on each side made of characters a table can
  // hold (no control byte but tab, CR and LF; convertible to UTF-8 and back).
  std::vector<bool> startBoundary, endBoundary;
  size_t startLimit = 0, endLimit = 0;
};

inline constexpr size_t kExampleWindowBytes = kMaxProposedMarkerBytes + 16;

// Where `link` stands whole on `page`: its first occurrence that begins on a
// character boundary and is not carried further by what follows (a letter,
// a digit or a character of an address's path or query), so that a link the
// site lengthened is never taken for the old one. nullopt when there is none.
std::optional<size_t> WholeLinkAt(std::string_view page, std::string_view link);

// The example for `link` at `at` on `page`.
MarkerExample MakeExample(std::string name, std::string_view page, std::string_view link, size_t at);

// Whether `markers` cut the example's link out of `page`, as the resolver
// cuts: judged by the text cut, wherever on the page it stands.
bool CutsLink(const HopMarkers& markers, std::string_view page, std::string_view link);

// Reads the page of example `index` again; nullopt with `problem` set when
// it cannot be.
using ExamplePageReader = std::function<std::optional<std::string>(size_t index, std::string& problem)>;

struct InducedMarkers {
  Text start, end;  // both empty when no marker can be proposed
  std::string why;  // why not, when none can
};

// Markers learnt from the examples `learnFrom` (indexes into `examples`):
// each the shortest text around the link that the resolver's search (first
// occurrence, letters' case ignored) finds right there on every one of those
// pages, then completed outward to the edge of the link's element or line
// (a "<" or ">", a ";" or a line end). Neither takes in text that differs
// between the pages, nor a number that changes with the address or the day
// (a run of three digits or more, a date or time, digits cut in two), nor a
// control byte, nor a character cut in two; both are at most
// kMaxProposedMarkerBytes.
InducedMarkers InduceMarkers(const std::vector<MarkerExample>& examples, const std::vector<size_t>& learnFrom,
                             const ExamplePageReader& read);

struct MarkerMiss {
  std::string page;
  std::string why;
};

// The examples of `indexes` that `markers` do not cut, each with why.
std::vector<MarkerMiss> MarkerMisses(const HopMarkers& markers, const std::vector<MarkerExample>& examples,
                                     const std::vector<size_t>& indexes, const ExamplePageReader& read);

struct MarkerProposal {
  InducedMarkers markers;  // learnt from every example
  size_t learntFrom = 0;   // the examples the held-out check learnt from
  size_t heldOut = 0;      // and those it checked on
  std::vector<MarkerMiss> heldOutMisses;
  std::vector<MarkerMiss> misses;  // examples the final markers do not cut
  std::string refused;             // why the proposal cannot be trusted, or empty
};

// Learns from every other example and checks on the rest; only when that
// proposal cuts every page held out are the markers learnt from all of them
// proposed. Two examples at least: with one, nothing could be held out.
MarkerProposal ProposeMarkers(const std::vector<MarkerExample>& examples, const ExamplePageReader& read);

}  // namespace lichuan
