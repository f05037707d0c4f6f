#include "catalogue/marker_induction.h"

#include <algorithm>

#include "catalogue/control_escape.h"
#include "encoding/cp936_utf8.h"
#include "text/concat.h"

namespace lichuan {
namespace {

constexpr int kWholeLinkTries = 16;

// A byte that carries an address on: what follows a link that stands whole
// is none of these.
bool ContinuesAddress(char c) {
  return IsAsciiAlphanumeric(c) || std::string_view("-._~/?#[]@!$&+=%:").find(c) != std::string_view::npos;
}

// Whether `character` shows in the table's format as itself: a byte a table
// may hold, or a character that converts to UTF-8 and back unchanged.
bool Writable(std::string_view character) {
  if (character.size() == 1) {
    const char c = character[0];
    return !IsControlCharacter(c) || c == '\t' || c == '\r' || c == '\n';
  }
  const std::optional<Text> back = ExactCp936FromUtf8(Utf8FromCp936(character));
  return back && *back == character;
}

// CP936's 年 月 日 时 分 秒: digits beside them are a date or a time.
bool IsDateCharacter(std::string_view text, size_t at) {
  if (at + 2 > text.size()) return false;
  static constexpr std::string_view kUnits[] = {"\xC4\xEA", "\xD4\xC2", "\xC8\xD5",
                                                "\xCA\xB1", "\xB7\xD6", "\xC3\xEB"};
  return std::find(std::begin(kUnits), std::end(kUnits), text.substr(at, 2)) != std::end(kUnits);
}

// Whether the run of digits [from, to) of `text` changes with the address or
// the day: three digits or more (an id, a year, a size), a part of a date or
// a time ("12-14", "08:30", "12月"), or a run cut by the window's edge.
bool VaryingDigits(std::string_view text, size_t from, size_t to) {
  if (to - from >= 3 || from == 0 || to == text.size()) return true;
  constexpr std::string_view kJoins = "-/:.";
  if (kJoins.find(text[from - 1]) != std::string_view::npos && from >= 2 && IsAsciiDigit(text[from - 2]))
    return true;
  if (kJoins.find(text[to]) != std::string_view::npos && to + 1 < text.size() && IsAsciiDigit(text[to + 1]))
    return true;
  return IsDateCharacter(text, to) || (from >= 2 && IsDateCharacter(text, from - 2));
}

// The run of digits around `at` in `text`.
std::pair<size_t, size_t> DigitRun(std::string_view text, size_t at) {
  size_t from = at, to = at + 1;
  while (from > 0 && IsAsciiDigit(text[from - 1])) --from;
  while (to < text.size() && IsAsciiDigit(text[to])) ++to;
  return {from, to};
}

// How far a start marker of at most `common` bytes may reach back before
// meeting digits that vary: a run is taken whole, the same on every page, or
// not at all, and never one right next to the link.
size_t DigitLimitBefore(const std::vector<MarkerExample>& examples, const std::vector<size_t>& set,
                        size_t common) {
  const std::string& first = examples[set.front()].before;
  const size_t n = first.size();
  for (size_t length = 1; length <= common; ++length) {
    if (!IsAsciiDigit(first[n - length])) continue;
    const auto [from, to] = DigitRun(first, n - length);
    // The run, counted back from the link, is the same on every page.
    const auto fromLink = [](const std::string& text, std::pair<size_t, size_t> run) {
      return std::pair(text.size() - run.first, text.size() - run.second);
    };
    bool varying = to == n || n - from > common || VaryingDigits(first, from, to);
    for (const size_t i : set) {
      const std::string& other = examples[i].before;
      varying = varying || fromLink(other, DigitRun(other, other.size() - length)) !=
                               fromLink(first, std::pair(from, to));
    }
    if (varying) return length - 1;
    length = n - from;
  }
  return common;
}

size_t DigitLimitAfter(const std::vector<MarkerExample>& examples, const std::vector<size_t>& set,
                       size_t common) {
  const std::string& first = examples[set.front()].after;
  for (size_t length = 1; length <= common; ++length) {
    if (!IsAsciiDigit(first[length - 1])) continue;
    const auto [from, to] = DigitRun(first, length - 1);
    bool varying = from == 0 || to > common || VaryingDigits(first, from, to);
    for (const size_t i : set)
      varying = varying || DigitRun(examples[i].after, length - 1) != std::pair(from, to);
    if (varying) return length - 1;
    length = to;
  }
  return common;
}

// The lengths from 1 to `common` at which a marker begins (or ends) on a
// character boundary on every page.
std::vector<size_t> BoundaryLengths(const std::vector<MarkerExample>& examples,
                                    const std::vector<size_t>& set, size_t common, bool start) {
  std::vector<size_t> lengths;
  for (size_t length = 1; length <= common; ++length) {
    bool everywhere = true;
    for (const size_t i : set) {
      const std::vector<bool>& boundary = start ? examples[i].startBoundary : examples[i].endBoundary;
      everywhere = everywhere && length < boundary.size() && boundary[length];
    }
    if (everywhere) lengths.push_back(length);
  }
  return lengths;
}

std::string_view StartMarker(const MarkerExample& e, size_t length) {
  return std::string_view(e.before).substr(e.before.size() - length);
}

// The start marker of `length` found first, letters' case ignored, where the
// link follows it.
bool StartFindsLink(std::string_view page, const MarkerExample& e, size_t length) {
  const int at = FindText(page, StartMarker(e, length), 0, LetterCase::Ignored);
  return at != -1 && page.compare(static_cast<size_t>(at - 1) + length, e.link.size(), e.link) == 0;
}

// The end marker of `length` found first right after the link, searched from
// the link's start as the resolver searches.
bool EndFollowsLink(std::string_view page, const MarkerExample& e, size_t length) {
  const int at = FindText(page, std::string_view(e.after).substr(0, length), static_cast<int>(e.at) + 1,
                          LetterCase::Ignored);
  return at != -1 && static_cast<size_t>(at - 1) == e.at + e.link.size();
}

// The smallest of `lengths`, from `*current` on, at which `works` holds on
// this page (it holds at every greater one, as a longer marker is found
// nowhere the shorter is not); false when none does.
template <typename Works>
bool Widen(const std::vector<size_t>& lengths, size_t& current, const Works& works) {
  if (works(lengths[current])) return true;
  size_t low = current + 1, high = lengths.size();
  if (low == high || !works(lengths[high - 1])) return false;
  --high;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (works(lengths[middle]))
      high = middle;
    else
      low = middle + 1;
  }
  current = low;
  return true;
}

std::string Shown(std::string_view text) {
  return Concat({"\"", EscapeControls(ShownCp936(text), 400), "\""});
}

}  // namespace

std::optional<size_t> WholeLinkAt(std::string_view page, std::string_view link) {
  if (link.empty()) return std::nullopt;
  size_t boundary = 0;  // the next character boundary not yet passed
  // Each search is linear, and a page (or a crafted archive) gets a few:
  // a link that stands whole nowhere among its first ones is not there.
  // FindText finds only what begins on a character boundary counted from
  // where it starts, so each search starts on one.
  int found = FindText(page, link);
  for (int tries = 0; found != -1 && tries < kWholeLinkTries; ++tries) {
    const auto at = static_cast<size_t>(found - 1);
    while (boundary < at) boundary += IsLeadByte(page[boundary]) ? 2 : 1;
    const size_t end = at + link.size();
    if (boundary == at && (end == page.size() || !ContinuesAddress(page[end]))) return at;
    while (boundary <= at) boundary += IsLeadByte(page[boundary]) ? 2 : 1;
    if (boundary >= page.size()) break;
    found = FindText(page, link, static_cast<int>(boundary) + 1);
  }
  return std::nullopt;
}

MarkerExample MakeExample(std::string name, std::string_view page, std::string_view link, size_t at) {
  MarkerExample e;
  e.name = std::move(name);
  e.link = Text(link);
  e.at = at;
  const size_t from = at >= kExampleWindowBytes ? at - kExampleWindowBytes : 0;
  const size_t linkEnd = at + link.size();
  e.before = std::string(page.substr(from, at - from));
  e.after = std::string(page.substr(linkEnd, kExampleWindowBytes));
  // Character boundaries from the page's start, as FindText steps.
  const size_t to = linkEnd + e.after.size();
  std::vector<bool> boundary(to - from + 1, false);
  size_t i = 0;
  while (i < from) i += IsLeadByte(page[i]) ? 2 : 1;
  for (; i <= to; i += i < page.size() && IsLeadByte(page[i]) ? 2 : 1) boundary[i - from] = true;
  e.startBoundary.resize(e.before.size() + 1);
  for (size_t length = 0; length <= e.before.size(); ++length)
    e.startBoundary[length] = boundary[at - length - from];
  e.endBoundary.resize(e.after.size() + 1);
  for (size_t length = 0; length <= e.after.size(); ++length)
    e.endBoundary[length] = boundary[linkEnd + length - from];
  // The longest markers made of characters a table can write.
  for (size_t length = 1, last = 0; length <= e.before.size(); ++length) {
    if (!e.startBoundary[length]) continue;
    if (!Writable(page.substr(at - length, length - last))) break;
    e.startLimit = last = length;
  }
  for (size_t length = 1, last = 0; length <= e.after.size(); ++length) {
    if (!e.endBoundary[length]) continue;
    if (!Writable(page.substr(linkEnd + last, length - last))) break;
    e.endLimit = last = length;
  }
  return e;
}

bool CutsLink(const HopMarkers& markers, std::string_view page, std::string_view link) {
  const LinkSpan span = FindLink(page, markers);
  return span.result == CutResult::LinkFound &&
         page.substr(static_cast<size_t>(span.from - 1), static_cast<size_t>(span.length)) == link;
}

InducedMarkers InduceMarkers(const std::vector<MarkerExample>& examples, const std::vector<size_t>& learnFrom,
                             const ExamplePageReader& read) {
  InducedMarkers induced;
  if (learnFrom.empty()) {
    induced.why = "no example page to learn from";
    return induced;
  }
  const MarkerExample& first = examples[learnFrom.front()];
  // The text every page shares around the link, up to what a table can hold.
  size_t before = std::min(first.startLimit, kMaxProposedMarkerBytes);
  size_t after = std::min(first.endLimit, kMaxProposedMarkerBytes);
  for (const size_t i : learnFrom) {
    const MarkerExample& e = examples[i];
    before = std::min(before, e.startLimit);
    after = std::min(after, e.endLimit);
    size_t same = 0;
    while (same < before &&
           first.before[first.before.size() - 1 - same] == e.before[e.before.size() - 1 - same])
      ++same;
    before = same;
    same = 0;
    while (same < after && first.after[same] == e.after[same]) ++same;
    after = same;
  }
  before = DigitLimitBefore(examples, learnFrom, before);
  after = DigitLimitAfter(examples, learnFrom, after);
  const std::vector<size_t> starts = BoundaryLengths(examples, learnFrom, before, true);
  const std::vector<size_t> ends = BoundaryLengths(examples, learnFrom, after, false);
  if (starts.empty()) {
    induced.why = "no text right before the link is the same on every page";
    return induced;
  }
  if (ends.empty()) {
    induced.why = "no text right after the link is the same on every page";
    return induced;
  }
  // The shortest markers that work on every page: each page can only make
  // them longer.
  size_t start = 0, end = 0;  // indexes into `starts` and `ends`
  for (const size_t i : learnFrom) {
    const MarkerExample& e = examples[i];
    std::string problem;
    const std::optional<std::string> page = read(i, problem);
    if (!page) {
      induced.why = e.name + ": " + problem;
      return induced;
    }
    if (!Widen(starts, start, [&](size_t length) { return StartFindsLink(*page, e, length); })) {
      induced.why = e.name + ": no text the pages share before the link (" + std::to_string(before) +
                    " bytes) is found first right before it";
      return induced;
    }
    if (!Widen(ends, end, [&](size_t length) { return EndFollowsLink(*page, e, length); })) {
      induced.why = e.name + ": no text the pages share after the link (" + std::to_string(after) +
                    " bytes) is found first right after it";
      return induced;
    }
  }
  // Then out to the edge of the link's element or line, where a template's
  // text ends: a start marker begins with "<" or right after ">", ";" or a
  // line end; an end marker ends with ">" or ";", or right before "<" or a
  // line end.
  const std::string& b = first.before;
  const auto startEdge = [&](size_t length) {
    const size_t p = b.size() - length;
    return b[p] == '<' || p == 0 || std::string_view(">;\r\n").find(b[p - 1]) != std::string_view::npos;
  };
  while (start + 1 < starts.size() && !startEdge(starts[start])) ++start;
  const std::string& a = first.after;
  const auto endEdge = [&](size_t length) {
    return std::string_view(">;").find(a[length - 1]) != std::string_view::npos || length == a.size() ||
           std::string_view("<\r\n").find(a[length]) != std::string_view::npos;
  };
  while (end + 1 < ends.size() && !endEdge(ends[end])) ++end;
  induced.start = Text(StartMarker(first, starts[start]));
  induced.end = Text(a.substr(0, ends[end]));
  return induced;
}

std::vector<MarkerMiss> MarkerMisses(const HopMarkers& markers, const std::vector<MarkerExample>& examples,
                                     const std::vector<size_t>& indexes, const ExamplePageReader& read) {
  std::vector<MarkerMiss> misses;
  for (const size_t i : indexes) {
    const MarkerExample& e = examples[i];
    std::string problem;
    const std::optional<std::string> page = read(i, problem);
    if (!page) {
      misses.push_back({e.name, problem});
      continue;
    }
    if (CutsLink(markers, *page, e.link)) continue;
    const LinkSpan span = FindLink(*page, markers);
    const int start = FindText(*page, markers.start, 0, LetterCase::Ignored);
    std::string why;
    if (span.result == CutResult::StartMarkerMissing)
      why = "the start marker is not on the page";
    else if (static_cast<size_t>(start - 1) + markers.start.size() != e.at)
      why = "the start marker is found first at byte " + std::to_string(start - 1) + ", not at byte " +
            std::to_string(e.at - markers.start.size()) + " right before the link";
    else if (span.result == CutResult::EndMarkerMissing)
      why = "the end marker is not found after the link";
    else
      why = "cuts " +
            Shown(span.result == CutResult::LinkFound
                      ? std::string_view(*page).substr(static_cast<size_t>(span.from - 1),
                                                       static_cast<size_t>(span.length))
                      : std::string_view()) +
            " instead of " + Shown(e.link);
    misses.push_back({e.name, why});
  }
  return misses;
}

MarkerProposal ProposeMarkers(const std::vector<MarkerExample>& examples, const ExamplePageReader& read) {
  MarkerProposal proposal;
  if (examples.size() < 2) {
    proposal.refused = "only " + std::to_string(examples.size()) +
                       " example page: none would be left to check a proposal on";
    return proposal;
  }
  std::vector<size_t> learn, heldOut, all;
  for (size_t i = 0; i < examples.size(); ++i) {
    (i % 2 == 0 ? learn : heldOut).push_back(i);
    all.push_back(i);
  }
  proposal.learntFrom = learn.size();
  proposal.heldOut = heldOut.size();
  const InducedMarkers trial = InduceMarkers(examples, learn, read);
  if (trial.start.empty()) {
    proposal.refused = "no markers can be learnt from half of the pages: " + trial.why;
    return proposal;
  }
  proposal.heldOutMisses = MarkerMisses({trial.start, trial.end}, examples, heldOut, read);
  if (!proposal.heldOutMisses.empty()) {
    proposal.refused = "markers learnt from " + std::to_string(learn.size()) + " pages cut " +
                       std::to_string(heldOut.size() - proposal.heldOutMisses.size()) + " of the " +
                       std::to_string(heldOut.size()) + " pages held out";
    return proposal;
  }
  proposal.markers = InduceMarkers(examples, all, read);
  if (proposal.markers.start.empty()) {
    proposal.refused = proposal.markers.why;
    return proposal;
  }
  proposal.misses = MarkerMisses({proposal.markers.start, proposal.markers.end}, examples, all, read);
  return proposal;
}

}  // namespace lichuan
