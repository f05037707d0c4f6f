/*
 * Turns HopRecord and AddressRecord values into text: hop lines for tracing, short failure
 * phrases, and tab-separated or JSON output rows. Describe supplies one phrase per HopResult.
 * HopLine, HopFailure and, through FailureText, the output functions all share those phrases. A
 * fetch failure always takes precedence over the hop's result.
 */
#include "tools/catalogue_record.h"

#include <cstdio>

#include "tools/catalogue_escape.h"

namespace lichuan {
namespace {

const char* Describe(HopResult result) {
  switch (result) {
    case HopResult::LinkFound: return "link";
    case HopResult::StartMarkerMissing: return "start marker missing";
    case HopResult::EndMarkerMissing: return "end marker missing";
    case HopResult::EmptyLink: return "empty link";
    case HopResult::LinkTooLong: return "link longer than 32767 bytes";
    case HopResult::LeavesHttps: return "link leaves https for http";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

}  // namespace

std::string HopLine(const HopRecord& hop) {
  std::string line = "hop " + std::to_string(hop.hop) + ": " + hop.address;
  // A failed fetch has no page length or result worth showing, so the line stops at the reason.
  if (!hop.fetchFailure.empty()) return line + ": fetch failed: " + hop.fetchFailure;
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // "literal" + std::string temporaries.
  line.append(" (").append(std::to_string(hop.pageLength)).append(" bytes): ");
  line += Describe(hop.result);
  if (hop.result == HopResult::LinkFound) line.append(" ").append(hop.link);
  return line;
}

std::string HopFailure(const HopRecord& hop) {
  if (!hop.fetchFailure.empty()) return "fetch failed: " + hop.fetchFailure;
  return Describe(hop.result);
}

std::string FailureText(const AddressRecord& record) {
  if (record.Resolved()) return "";
  // failedHop 0 marks an address refused before any fetch, such as one holding a control
  // character.
  if (record.failedHop == 0) return "input: " + record.reason;
  return "hop " + std::to_string(record.failedHop) + ": " + record.reason;
}

std::string TabSeparatedRecord(const AddressRecord& record) {
  std::string line = EscapeControls(record.typed);
  line += '\t';
  if (record.Resolved()) return line + EscapeControls(record.download);
  // The doubled tab leaves the download column empty, as in "a<TAB><TAB>input: ...".
  return line + '\t' + EscapeControls(FailureText(record));
}

std::string JsonRecord(const AddressRecord& record) {
  const bool resolved = record.Resolved();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  std::string json = "{\"address\":" + JsonString(record.typed);
  json += ",\"download\":";
  json += resolved ? JsonString(record.download) : "null";
  json += ",\"hop\":";
  // hop is null both when the address resolved and when the input itself was refused.
  json += resolved || record.failedHop == 0 ? "null" : std::to_string(record.failedHop);
  json += ",\"reason\":";
  json += resolved ? "null" : JsonString(record.reason);
  json.append(",\"seconds\":").append(seconds).append(",\"hops\":[");
  // Each hop lists only its address and page length, not its result.
  for (size_t i = 0; i < record.hops.size(); ++i) {
    const HopRecord& hop = record.hops[i];
    if (i > 0) json += ',';
    json.append("{\"address\":").append(JsonString(hop.address));
    json.append(",\"length\":").append(std::to_string(hop.pageLength)).append("}");
  }
  return json + "]}";
}

}  // namespace lichuan
