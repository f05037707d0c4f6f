/*
 * Turns an AddressRecord and its hops into the program's text forms: HopLine for --trace,
 * TabSeparatedRecord for tab-separated output, and JsonRecord with JsonFileObject for JSON lines.
 * Failure text comes from FailureWording. Control characters are escaped in the tab-separated
 * form, JSON strings go through JsonString, and absent values are written as null rather than left
 * out.
 */
#include "catalogue/record.h"

#include <cstdio>

#include "catalogue/control_escape.h"
#include "catalogue/failure_wording.h"
#include "catalogue/json.h"

namespace lichuan {
std::string HopLine(const HopRecord& hop) {
  std::string line = "hop " + std::to_string(hop.hop) + ": " + hop.address;
  // A failed fetch ends the line here, so no status, size or link follows.
  if (!hop.fetchFailure.empty())
    return line + ": fetch failed: " + hop.fetchFailure + FailureWording::Attempts(hop);
  // A redirect is shown only when it led somewhere other than the address asked for.
  if (!hop.finalAddress.empty() && hop.finalAddress != hop.address)
    line.append(" -> ").append(hop.finalAddress);
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // "literal" + std::string temporaries.
  line.append(" (");
  if (hop.status != 0) line.append("HTTP ").append(std::to_string(hop.status)).append(", ");
  if (!hop.charset.empty()) line.append(hop.charset).append(", ");
  line.append(std::to_string(hop.pageLength)).append(" bytes");
  if (hop.attempts > 1) line.append(", ").append(std::to_string(hop.attempts)).append(" attempts");
  line.append("): ");
  // A found link gives, for example, "hop 1: A (HTTP 200, gb18030, 5120 bytes): link L"; any other
  // result takes its wording and any near match.
  if (hop.result == CutResult::LinkFound) return line.append("link ").append(hop.link);
  line += FailureWording::HopKind(hop);
  if (!hop.nearMatch.empty()) line.append("; ").append(hop.nearMatch);
  return line;
}

std::string TabSeparatedRecord(const AddressRecord& record, bool fileColumns) {
  std::string line = EscapeControls(record.typed);
  line += '\t';
  // Without file columns, a resolved record has two fields and a failed one three, with the middle
  // one empty: "A\tD" or "A\t\tWHY".
  if (!fileColumns) {
    if (record.Resolved()) return line + EscapeControls(record.download);
    return line + '\t' + EscapeControls(FailureWording::Record(record));
  }
  line.append(EscapeControls(record.download))
      .append("\t")
      .append(EscapeControls(FailureWording::Record(record)));
  line += '\t';
  // A missing size or file leaves its columns empty but keeps the separators. With no file, the
  // extra tab ends the empty TYPE column and leaves NAME empty, so the line still has six fields.
  if (record.file && record.file->size) line += std::to_string(*record.file->size);
  line += '\t';
  if (record.file)
    line.append(EscapeControls(record.file->type)).append("\t").append(EscapeControls(record.file->name));
  else
    line += '\t';
  return line;
}

std::string JsonFileObject(const FileFacts& file) {
  std::string json = "{\"status\":";
  // A status is written only for a check that did not fail and got one.
  json += file.failure.empty() && file.status != 0 ? std::to_string(file.status) : "null";
  json += ",\"size\":";
  json += file.size ? std::to_string(*file.size) : "null";
  json += ",\"type\":";
  json += file.type.empty() ? "null" : JsonString(file.type);
  json += ",\"name\":";
  json += file.name.empty() ? "null" : JsonString(file.name);
  json += ",\"address\":";
  json += file.address.empty() ? "null" : JsonString(file.address);
  return json + "}";
}

std::string JsonRecord(const AddressRecord& record) {
  if (!record.journalJson.empty()) {
    // As it was written, marked as taken from the journal.
    std::string json = record.journalJson;
    // The journal line is one object ending in '}', so the marker goes just before its last byte.
    json.insert(json.size() - 1, ",\"from_journal\":true");
    return json;
  }
  const bool resolved = record.Resolved();
  char seconds[32];
  // Seconds with three decimals: 1.23456 becomes "1.235".
  std::snprintf(seconds, sizeof seconds, "%.3f", record.seconds);
  std::string json = "{\"address\":" + JsonString(record.typed);
  json += ",\"download\":";
  json += !record.download.empty() ? JsonString(record.download) : "null";
  json += ",\"hop\":";
  // The hop is null for a resolved record, and for an address refused before any hop (failedHop
  // 0).
  json += resolved || record.failedHop == 0 ? "null" : std::to_string(record.failedHop);
  json += ",\"reason\":";
  json += resolved ? "null" : JsonString(record.reason);
  json.append(",\"seconds\":").append(seconds);
  json.append(",\"attempts\":").append(std::to_string(record.attempts)).append(",\"hops\":[");
  for (size_t i = 0; i < record.hops.size(); ++i) {
    const HopRecord& hop = record.hops[i];
    const bool fetched = hop.fetchFailure.empty();
    if (i > 0) json += ',';
    json.append("{\"address\":").append(JsonString(hop.address));
    json.append(",\"final\":")
        .append(fetched && !hop.finalAddress.empty() ? JsonString(hop.finalAddress) : "null");
    json.append(",\"status\":").append(hop.status != 0 ? std::to_string(hop.status) : "null");
    json.append(",\"length\":").append(std::to_string(hop.pageLength));
    json.append(",\"charset\":").append(fetched && !hop.charset.empty() ? JsonString(hop.charset) : "null");
    json.append(",\"attempts\":").append(std::to_string(hop.attempts)).append("}");
  }
  json += ']';
  if (record.file) json.append(",\"file\":").append(JsonFileObject(*record.file));
  return json + "}";
}

}  // namespace lichuan
