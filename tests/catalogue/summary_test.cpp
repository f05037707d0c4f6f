// The summary a run ends with: failures grouped by hop and reason.
#include "catalogue/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "catalogue/failure_wording.h"

namespace lichuan {
namespace {

// Builds a record that failed at `hop` with a single hop record: either a fetch failure, which
// sets status to 0, or a cut result on a page with `status`. Its reason comes from
// FailureWording::Hop, as a run sets it.
AddressRecord Failed(int hop, std::string fetchFailure, CutResult result = CutResult::LinkFound,
                     long status = 200) {
  AddressRecord record;
  record.failedHop = hop;
  HopRecord last;
  last.hop = hop;
  last.fetchFailure = std::move(fetchFailure);
  last.result = result;
  last.status = last.fetchFailure.empty() ? status : 0;
  // A near-match line is given only to a fetched page below HTTP 400. A fetch failure or a 503
  // page gets none.
  last.nearMatch = last.fetchFailure.empty() && status < 400 ? "nearest: none" : "";
  record.hops.push_back(last);
  record.reason = FailureWording::Hop(last);
  return record;
}

TEST(CatalogueSummary, GroupsByHopAndReasonApartFromHttpErrorPages) {
  CatalogueSummary summary;
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing));
  summary.Add(Failed(1, "Failed to connect to 127.0.0.1 port 4021 after 0 ms: Couldn't connect"));
  summary.Add(Failed(1, "Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  summary.Add(Failed(3, "Failed to connect to 127.0.0.1 port 4022 after 12 ms: Couldn't connect"));
  AddressRecord refused;
  refused.reason = "the line is longer than 64 KiB";
  summary.Add(refused);
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing));
  summary.Add(Failed(2, "", CutResult::EndMarkerMissing, 503));
  summary.Add(Failed(2, "", CutResult::StartMarkerMissing));
  // A default record is counted as the one resolved in the report below.
  summary.Add(AddressRecord{});
  // The two hop-1 connect failures differ only in port and time. Once their digit runs are masked
  // as #, they group as one. The 503 page stays apart from the plain end-marker failures.
  EXPECT_EQ(summary.Report(),
            "1 resolved, 8 failed\n"
            "  hop 1: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 2\n"
            "  hop 2: end marker missing: 2\n"
            "  hop 2: end marker missing on an HTTP 503 page: 1\n"
            "  hop 2: start marker missing: 1\n"
            "  hop 3: fetch failed: Failed to connect to #.#.#.# port # after # ms: Couldn't connect: 1\n"
            "  input: the line is longer than 64 KiB: 1\n");
  // StoppedEarly{5} adds "5 not done" to the heading. The 34 characters compared are that line,
  // its newline and the first space of the grouped lines.
  EXPECT_EQ(summary.Report(StoppedEarly{5}).substr(0, 34), "1 resolved, 8 failed, 5 not done\n ");
  EXPECT_EQ(FailureWording::Record(Failed(2, "", CutResult::EndMarkerMissing, 503)),
            "hop 2: end marker missing on an HTTP 503 page");
}

}  // namespace
}  // namespace lichuan
