/*
 * Decides which signed marker table the programs use and fetches newer ones, with the state
 * directory's files as the only state shared between runs. LoadMarkersInUse reads the kept table
 * and its signature and runs them through CheckSignedTable against the built-in version only.
 * UpdateMarkers checks the directory and reads the highest accepted version before fetching
 * anything. It then fetches the table, conditionally when one is kept, and fetches the signature
 * only for new bytes. It checks both against the larger of the highest and built-in versions, then
 * writes the highest version, table, signature and validators in that order.
 */
#include "web/markers_update.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "text/ascii.h"
#include "web/markers_state.h"
#include "web/signature_check.h"
#include "web/small_file_fetch.h"

namespace lichuan {
namespace {

// The server's validators of the kept table, one a line: "etag<TAB>V" and
// "last-modified<TAB>V".
struct Validators {
  std::string etag;
  std::string lastModified;
};

// A missing, oversized or refused file gives empty validators, so the table request goes out
// unconditional.
Validators ReadValidators(const std::string& directory) {
  Validators validators;
  std::string problem;
  const std::optional<std::string> file = ReadStateFile(directory, kValidatorsName, 4096, problem);
  if (!file) return validators;
  std::string_view rest = *file;
  while (!rest.empty()) {
    // A last line without '\n' is still read, since npos is clamped to the size.
    // "etag\tA\nlast-modified\tB" gives etag A and lastModified B; a repeated key keeps its last
    // value.
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.starts_with("etag\t")) validators.etag = std::string(line.substr(5));
    if (line.starts_with("last-modified\t")) validators.lastModified = std::string(line.substr(14));
  }
  return validators;
}

std::string FormatValidators(const std::string& etag, const std::string& lastModified) {
  std::string file;
  // Empty values are left out; with both empty the file is written empty, which reads back as no
  // validators.
  if (!etag.empty()) file += "etag\t" + etag + "\n";
  if (!lastModified.empty()) file += "last-modified\t" + lastModified + "\n";
  return file;
}

// The text is judged by the table parser's own rule for a version line by wrapping it as a small
// table. Trailing CR and LF are trimmed first, so "7\r\n" gives 7.
std::optional<int> ReadHighestVersion(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  MarkerTableProblem problem;
  const std::optional<MarkerTable> table = ParseMarkerTable(
      std::string("version\t") + std::string(text) + "\n1\ta\tb\n2\ta\tb\n3\ta\tb\n", problem);
  // A newline left after trimming, as in "7\n8", is refused even when the wrapped table parses.
  if (!table || text.find('\n') != std::string_view::npos) return std::nullopt;
  return table->fields.version;
}

// Host names compare without the case of ASCII letters.
bool SameHost(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

// The update's inUse is kept, so a failure leaves the caller on the table it already had.
MarkersUpdate Failed(MarkersUpdate update, std::string message) {
  update.result = MarkersUpdate::Result::kFailed;
  update.message = std::move(message);
  return update;
}

}  // namespace

// Only the exact value "0" disables updates; unset, "00" or "false" leave them on.
bool MarkerUpdatesEnabled() {
  const char* setting = std::getenv("LICHUAN_MARKER_UPDATES");
  return setting == nullptr || std::string_view(setting) != "0";
}

TableVerdict CheckSignedTable(std::string_view table, std::string_view signature,
                              const MarkersChannel& channel, long long now, int floor, bool acceptedBefore) {
  TableVerdict verdict;
  // The signature is checked first, so no unverified bytes reach the parser; SignatureVerifies
  // fills the refusal when it fails.
  if (!SignatureVerifies(channel.publicKeyPem, table, signature, verdict.refusal)) return verdict;
  MarkerTableProblem problem;
  std::optional<MarkerTable> parsed = ParseMarkerTable(table, problem);
  if (!parsed) {
    verdict.refusal = "it does not parse: " +
                      (problem.line > 0 ? "line " + std::to_string(problem.line) + ": " : std::string()) +
                      problem.reason;
    return verdict;
  }
  const MarkerTableFields& fields = parsed->fields;
  if (!fields.version || !fields.expires || !fields.site) {
    // Only the first missing line is named, checked in the order version, expires, site.
    verdict.refusal = std::string("it has no ") +
                      (!fields.version   ? "version"
                       : !fields.expires ? "expires"
                                         : "site") +
                      " line";
    return verdict;
  }
  if (!SameHost(*fields.site, channel.pageHost)) {
    verdict.refusal = "it is made for the site " + *fields.site + ", not " + channel.pageHost;
    return verdict;
  }
  // A table whose expiry equals `now` counts as expired.
  if (*fields.expiresAt <= now) {
    verdict.refusal = "it expired at " + *fields.expires;
    return verdict;
  }
  // The version must be strictly above the floor: with a floor of 7, version 7 is refused with
  // "version 7 is not above 7, accepted before".
  if (*fields.version <= floor) {
    verdict.refusal = "version " + std::to_string(*fields.version) + " is not above " +
                      std::to_string(floor) +
                      (acceptedBefore ? ", accepted before" : ", the built-in table's");
    return verdict;
  }
  verdict.table = std::move(parsed);
  return verdict;
}

MarkersInUse LoadMarkersInUse(const MarkersChannel& channel, const std::string& stateDirectory,
                              long long now) {
  MarkersInUse inUse;
  // A closed channel, or no kept table and no problem reading, leaves the built-in table with no
  // note.
  if (!channel.Open()) return inUse;
  std::string problem;
  const std::optional<std::string> table =
      ReadStateFile(stateDirectory, kKeptTableName, kMaxSignedTableBytes, problem);
  if (!table) {
    if (!problem.empty()) inUse.note = "the kept table is not used: " + problem;
    return inUse;
  }
  const std::optional<std::string> signature =
      ReadStateFile(stateDirectory, kKeptSignatureName, kMaxTableSignatureBytes, problem);
  if (!signature) {
    inUse.note = "the kept table is not used: " + (problem.empty() ? "its signature is missing" : problem);
    return inUse;
  }
  // On load the floor is the built-in version only; the highest-version file is weighed in
  // UpdateMarkers.
  TableVerdict verdict = CheckSignedTable(*table, *signature, channel, now, kBuiltInMarkersVersion, false);
  if (!verdict.table) {
    inUse.note = "the kept table is not used: " + verdict.refusal;
    return inUse;
  }
  inUse.table = std::move(*verdict.table);
  inUse.kept = true;
  // The kept bytes let UpdateMarkers recognise the same table served again without fetching its
  // signature.
  inUse.keptBytes = *table;
  return inUse;
}

MarkersUpdate UpdateMarkers(const MarkersChannel& channel, const FetchOptions& transport,
                            const std::string& stateDirectory, const MarkersInUse& current,
                            std::chrono::milliseconds limit) {
  MarkersUpdate update;
  update.inUse = current;
  if (!channel.Open()) {
    update.result = MarkersUpdate::Result::kNoChannel;
    update.message =
        "this build has no markers channel: it was built without LICHUAN_MARKERS_URL and "
        "LICHUAN_MARKERS_KEY";
    return update;
  }
  // The table and signature fetches share one deadline, so time the table takes is lost to the
  // signature.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Nothing is fetched for a table that could not be kept, or whose
  // version could not be weighed against those accepted before.
  if (const std::string problem = CheckStateDirectory(stateDirectory); !problem.empty())
    return Failed(update, "markers update refused: " + problem);
  std::string problem;
  const std::optional<std::string> highestText =
      ReadStateFile(stateDirectory, kHighestVersionName, 64, problem);
  if (!problem.empty()) return Failed(update, "markers update refused: " + problem);
  int highest = 0;
  if (highestText) {
    const std::optional<int> read = ReadHighestVersion(*highestText);
    if (!read)
      return Failed(update, "markers update refused: " + stateDirectory + "/" +
                                std::string(kHighestVersionName) + " holds no version");
    highest = *read;
  }

  SmallFileRequest tableRequest{channel.url, kMaxSignedTableBytes, deadline};
  // Validators are sent only while a kept table is in use, since a 304 answer means keep using
  // what is kept.
  if (current.kept) {
    const Validators validators = ReadValidators(stateDirectory);
    tableRequest.etag = validators.etag;
    tableRequest.lastModified = validators.lastModified;
  }
  const SmallFileOutcome table = FetchSmallFile(tableRequest, transport);
  if (!table.failure.empty()) return Failed(update, "markers update failed: the table: " + table.failure);
  if (table.notModified) {
    update.result = MarkersUpdate::Result::kUnchanged;
    update.message = "markers: unchanged (the server answered 304 Not Modified)";
    return update;
  }
  // The same bytes as the kept table need no signature; only the validators, which the server may
  // have changed, are written again.
  if (current.kept && table.bytes == current.keptBytes) {
    update.result = MarkersUpdate::Result::kUnchanged;
    update.message = "markers: unchanged (the kept table, served again)";
    WriteStateFile(stateDirectory, kValidatorsName, FormatValidators(table.etag, table.lastModified),
                   problem);
    return update;
  }
  const SmallFileOutcome signature =
      FetchSmallFile({channel.url + ".sig", kMaxTableSignatureBytes, deadline}, transport);
  if (!signature.failure.empty())
    return Failed(update, "markers update failed: the signature: " + signature.failure);

  // The table in use counts as accepted before, should the file of the
  // highest version have gone.
  if (current.kept && current.table.fields.version)
    highest = std::max(highest, *current.table.fields.version);
  // Were the built-in version 3, no file and a built-in table in use give a floor of 3, refused as
  // "the built-in table's"; a highest of 9 gives a floor of 9, refused as "accepted before".
  const int floor = std::max(highest, kBuiltInMarkersVersion);
  // The current time is read here, not passed in, unlike in LoadMarkersInUse.
  TableVerdict verdict = CheckSignedTable(table.bytes, signature.bytes, channel, std::time(nullptr), floor,
                                          highest > kBuiltInMarkersVersion);
  if (!verdict.table) return Failed(update, "markers update refused: " + verdict.refusal);

  // The highest version first: whatever happens after, no older table can
  // be accepted again.
  const int version = *verdict.table->fields.version;
  // The writes stop at the first failure, and `problem` holds its reason; a highest version
  // already written stays raised.
  if (!WriteStateFile(stateDirectory, kHighestVersionName, std::to_string(version) + "\n", problem) ||
      !WriteStateFile(stateDirectory, kKeptTableName, table.bytes, problem) ||
      !WriteStateFile(stateDirectory, kKeptSignatureName, signature.bytes, problem))
    return Failed(update, "markers update failed: cannot keep the table: " + problem);
  // The validators write is allowed to fail: the table is already kept, and without validators the
  // next request is simply unconditional.
  WriteStateFile(stateDirectory, kValidatorsName, FormatValidators(table.etag, table.lastModified), problem);
  // The accepted table is handed back in use at once, without a reload from the directory.
  update.inUse.table = std::move(*verdict.table);
  update.inUse.kept = true;
  update.inUse.keptBytes = table.bytes;
  update.inUse.note.clear();
  update.result = MarkersUpdate::Result::kAccepted;
  update.message = "markers: version " + std::to_string(version) + " accepted, kept in " + stateDirectory;
  return update;
}

// A missing version or expiry is said in words rather than left out.
std::string DescribeMarkers(const MarkersInUse& markers) {
  const MarkerTableFields& fields = markers.table.fields;
  std::string text =
      fields.version ? "version " + std::to_string(*fields.version) : std::string("no version");
  text += markers.kept ? " (kept)" : " (built-in)";
  text += fields.expires ? ", expires " + *fields.expires : std::string(", no expiry");
  return text;
}

}  // namespace lichuan
