#pragma once
// Runs a catalogue: up to `jobs` addresses in flight at once, at most
// `perHost` of them (and so of the connections) on one host, and the
// records handed back in input order whatever order they finish in.
//
// A reader thread reads the input as it arrives, never further than
// `reorderWindow` addresses past the oldest record not yet written, nor
// past `heldBytes` of addresses read and records finished but not yet
// written, so memory is bounded by the window, not by the catalogue or the
// length of its lines; and within those only as far as the workers need, an
// address next in line at its host for each worker, so that a long
// catalogue holds about as much as a short one. A free worker starts the
// earliest address read whose host has room: a host at its limit holds back
// only its own addresses. Fetches go through the run's connections
// (transfers.h: a connection of each worker's own, or one pool shared by
// all) and, with retries and pacing, through a CatalogueFetcher. Stop() ends the run early and cleanly.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "catalogue/fetch.h"
#include "catalogue/input.h"
#include "catalogue/page_archive.h"
#include "catalogue/record.h"
#include "catalogue/address_walk.h"
#include "catalogue/schedule.h"
#include "catalogue/transfers.h"
#include "web/page_fetch.h"

namespace lichuan {

struct CatalogueSettings {
  int jobs = 4;
  int perHost = 4;
  FetchOptions fetch;
  RetrySettings retry;
  PageArchive* archive = nullptr;  // --write-pages, or null
  size_t reorderWindow = 0;        // 0: 1024 or 64 per job, whichever is more
  size_t heldBytes = 0;            // 0: kHeldBytes
  size_t hostsPerHandle = 0;       // 0: kHostsPerHandle
  bool checkFile = false;          // --check-file: each resolved address's file is asked about
  // A record kept from an earlier run (the journal), written in the
  // address's place instead of resolving it; null to resolve it. May be unset.
  std::function<std::optional<AddressRecord>(const CatalogueAddress&)> reuse;
  // Completes a record `reuse` kept (one with a journalLine) on the thread
  // that writes the records, before it is written. May be unset.
  std::function<void(AddressRecord&)> complete;
  // Each record resolved in this run, on its worker as soon as it is done
  // (before it waits for its turn to be written); false stops the run, as a
  // failed write does. May be unset.
  std::function<bool(const AddressRecord&)> finished;
};

// How much the addresses read and the records not yet written may hold
// together, whatever the lines' length and the number of jobs.
inline constexpr size_t kHeldBytes = 16u << 20;

struct CatalogueHandlers {
  // Each record, in input order, on the calling thread; returns false when
  // it could not be written, which stops the run.
  std::function<bool(const AddressRecord&)> write;
  // After each batch of records, on the calling thread: sends them on;
  // false when that failed, which stops the run. May be unset.
  std::function<bool()> flush;
  // Called on the calling thread at least ten times a second while the run
  // lasts, with the number of addresses once the input is known.
  std::function<void(std::optional<size_t> total)> tick;
};

struct CatalogueEnd {
  size_t written = 0;             // records written
  bool stopped = false;           // ended early: Stop(), a failed write or a failed page save
  std::optional<size_t> notDone;  // when stopped: addresses whose record was not written, when known
  // Threads still in a fetch kStopGrace after a stop, left running: the run
  // must outlive them, and the process should end without tearing down what
  // they use (std::_Exit).
  bool threadsLeft = false;
};

inline constexpr std::chrono::seconds kStopGrace{3};

class CatalogueRun {
 public:
  CatalogueRun(AddressSource& source, const CatalogueSettings& settings);
  ~CatalogueRun();
  CatalogueRun(const CatalogueRun&) = delete;
  CatalogueRun& operator=(const CatalogueRun&) = delete;

  // Runs to the end of the input, or until stopped; once.
  CatalogueEnd Run(const CatalogueHandlers& handlers);

  // From any thread: no further address starts, those in flight are
  // abandoned, and Run writes the finished records up to the first
  // unfinished one and returns.
  void Stop();

 private:
  void Read();
  void Work();
  // How much of a full window must be free before the reader reads on.
  size_t Refill() const { return std::clamp<size_t>(window_ / 4, 1, 64); }
  // Whether the reader must wait before reading another address, and
  // whether enough is free again for it to read on (under the mutex).
  bool Full() const;
  bool Roomy() const;

  AddressSource& source_;
  const CatalogueSettings settings_;
  const size_t window_;
  const size_t heldLimit_;
  std::unique_ptr<TransferPool> pool_;
  FetchOptions fetchOptions_;
  CatalogueFetcher fetcher_;
  HopFetcher hopFetcher_;

  std::mutex mutex_;
  std::condition_variable work_;   // an address may start, or the run ends
  std::condition_variable room_;   // records written, or an address started: the reader may read on
  std::condition_variable ready_;  // a record finished, or the run ends
  std::condition_variable ended_;  // a thread of the run ended
  int threads_ = 0;                // the run's threads still running
  HostSchedule schedule_;
  std::unordered_map<size_t, CatalogueAddress> waiting_;  // read, not started
  std::map<size_t, AddressRecord> done_;                  // finished, waiting for their turn
  size_t taken_ = 0;                                      // addresses read so far
  size_t written_ = 0;                                    // records handed to the writer
  size_t held_ = 0;              // bytes of the addresses read and the records, until written
  bool inputEnded_ = false;      // nothing more will be read
  bool inputExhausted_ = false;  // because the input came to its end
  bool stopping_ = false;
};

}  // namespace lichuan
