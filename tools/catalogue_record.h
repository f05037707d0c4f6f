#pragma once
// What became of one address of a catalogue, and the ways it is written out:
// a tab-separated line, a JSON line, the lines --trace shows.

#include <string>
#include <vector>

#include "web/download_link_resolver.h"

namespace lichuan {

// Links quoted in hop lines are cut to this many bytes: they are there to be
// read by a person, and a hostile page can make a link as long as itself.
inline constexpr size_t kShownLinkBytes = 4096;

struct HopRecord {
  int hop = 0;
  std::string address;       // UTF-8
  std::string fetchFailure;  // empty when the page was fetched
  size_t pageLength = 0;
  HopResult result = HopResult::LinkFound;
  std::string link;      // UTF-8, cut to kShownLinkBytes
  std::string pageFile;  // the page's file name under --write-pages, or empty
};

struct AddressRecord {
  size_t number = 0;        // 1 for the first address
  std::string typed;        // the address as given, UTF-8
  std::string download;     // the download address (UTF-8) when resolved
  int failedHop = 0;        // the hop that failed, 0 when the address itself was refused
  std::string reason;       // why it failed (UTF-8); empty when resolved
  std::string refusedLink;  // a final link that is no download address, cut to kShownLinkBytes
  double seconds = 0;
  std::vector<HopRecord> hops;

  bool Resolved() const { return reason.empty(); }
};

// "hop 1: ADDRESS (N bytes): link LINK" and the like, unescaped.
std::string HopLine(const HopRecord& hop);

// What went wrong with one hop: "fetch failed: ...", "start marker missing", ...
std::string HopFailure(const HopRecord& hop);

// "hop N: REASON", or "input: REASON" for an address that was refused.
std::string FailureText(const AddressRecord& record);

// ADDRESS<TAB>DOWNLOAD-ADDRESS or ADDRESS<TAB><TAB>FAILURE, control
// characters escaped, without the line feed.
std::string TabSeparatedRecord(const AddressRecord& record);

// One JSON object on one line, without the line feed.
std::string JsonRecord(const AddressRecord& record);

}  // namespace lichuan
