/*
 * Checks a resolved record's download file by running CheckFileFacts through the fetcher's
 * FetchWith. The check therefore shares the host pacing, retries and stop of the page fetches. The
 * attempt lambda keeps the latest facts and copies their failure, status and Retry-After into a
 * FetchOutcome. FileCheckWorthRetrying and the retry pause read that outcome.
 */
#include "catalogue/file_check.h"

#include <chrono>

#include "encoding/cp936_utf8.h"

namespace lichuan {

bool FileCheckWorthRetrying(const FetchOutcome& outcome) {
  if (!outcome.failure.empty()) return !outcome.failureLasts;
  // Unlike page fetches, a 429 or 5xx is retried without looking at the body.
  return outcome.status == 429 || (outcome.status >= 500 && outcome.status <= 599);
}

std::string FileLine(const FileFacts& facts) {
  std::string line = "file: " + facts.address;
  if (!facts.failure.empty()) return line.append(": fetch failed: ").append(facts.failure);
  line.append(" (");
  if (facts.status != 0) line.append("HTTP ").append(std::to_string(facts.status)).append(", ");
  line.append(facts.size ? std::to_string(*facts.size) + " bytes" : "size not given");
  if (!facts.type.empty()) line.append(", ").append(facts.type);
  line.append(", ")
      .append(std::to_string(facts.requests))
      .append(facts.requests == 1 ? " request" : " requests");
  return line.append("): ").append(facts.name);
}

void CheckRecordFile(AddressRecord& record, CatalogueFetcher& fetcher) {
  if (!record.Resolved() || record.download.empty()) return;
  const auto started = std::chrono::steady_clock::now();
  FileFacts facts;
  const auto once = [&] {
    facts = CheckFileFacts(record.download, fetcher.options());
    FetchOutcome outcome;
    outcome.failure = facts.failure;
    outcome.failureLasts = facts.failureLasts;
    outcome.status = facts.status;
    outcome.finalAddress = facts.address;
    outcome.retryAfter = facts.retryAfter;
    return outcome;
  };
  // The pacing goes by the host, which the CP936 form names as the UTF-8 does.
  const Text address = ExactCp936FromUtf8(record.download).value_or(Text(record.download));
  const RetriedFetch attempt = fetcher.FetchWith(address, once, FileCheckWorthRetrying);
  // The time counted includes the turn waits and pauses, and is added even when the check is
  // abandoned.
  record.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (attempt.abandoned) {
    record.abandoned = true;
    return;
  }
  // The reason comes from the last attempt's facts and replaces any earlier reason; an empty
  // result leaves it empty.
  record.reason = FileCheckFailure(facts);
  if (attempt.attempts > 1 && !record.reason.empty())
    record.reason += " (after " + std::to_string(attempt.attempts) + " attempts)";
  // The facts are moved only after the reason has been taken from them.
  record.file = std::move(facts);
}

}  // namespace lichuan
