#pragma once
// --check-file for a record: asks the server of the download address about
// its file, with the run's retries and pacing for that host, and counts the
// record as not resolved when the file is not there.

#include "catalogue/fetch.h"
#include "catalogue/record.h"

namespace lichuan {

// For a resolved `record`: sets record.file and, when the check failed,
// record.reason ("file: ..."), keeping record.download. A check cut short by
// a stop marks the record abandoned. Does nothing to a record that failed.
void CheckRecordFile(AddressRecord& record, CatalogueFetcher& fetcher);

// Whether a file check's answer is worth asking for again: a failure that
// may go better, or an HTTP 429 or 5xx answer.
bool FileCheckWorthRetrying(const FetchOutcome& outcome);

// What --trace shows of a file check: "file: ADDRESS (HTTP 206, 1234 bytes,
// application/zip): NAME", or "file: ADDRESS: fetch failed: ...".
std::string FileLine(const FileFacts& facts);

}  // namespace lichuan
