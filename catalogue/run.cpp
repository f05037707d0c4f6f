#include "catalogue/run.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "catalogue/file_check.h"
#include "web/fetch_session.h"

namespace lichuan {

using namespace std::chrono_literals;

namespace {

// Roughly what an address read or a record holds in memory: its strings as
// allocated and its structures.
size_t Bytes(const CatalogueAddress& input) {
  return sizeof input + input.typed.capacity() + input.address.capacity() + input.problem.capacity();
}
size_t Bytes(const AddressRecord& record) {
  size_t bytes = sizeof record + record.typed.capacity() + record.download.capacity() +
                 record.reason.capacity() + record.refusedLink.capacity() +
                 std::max<size_t>(record.journalJson.capacity(), record.journalLine.length);
  for (const HopRecord& hop : record.hops)
    bytes += sizeof hop + hop.address.capacity() + hop.fetchFailure.capacity() + hop.finalAddress.capacity() +
             hop.charset.capacity() + hop.nearMatch.capacity() + hop.link.capacity() +
             hop.pageFile.capacity();
  return bytes;
}

// The most one more address read may add: its line, as typed and converted.
constexpr size_t kNextAddressBytes = 3 * (kMaxAddressLineBytes + 1) + sizeof(CatalogueAddress);
// How much must be free before a reader held back by bytes reads on: one
// wake-up for many lines.
constexpr size_t kRefillBytes = 1u << 20;

// How many lines the reader reads on before it hands them over, at most.
constexpr size_t kReadBatch = 64;

// How many addresses next in line at their host the reader keeps ready: one
// for every worker. Once it has them, it waits until half have started: one
// wake-up for many lines.
size_t ReadAhead(int jobs) { return static_cast<size_t>(jobs); }
size_t ReadOnAt(int jobs) { return ReadAhead(jobs) / 2; }

// The run's fetch options, its transfers going through `pool` when there is one.
FetchOptions ThroughPool(FetchOptions options, TransferPool* pool) {
  if (pool != nullptr) {
    options.perform = [pool](void* transfer, const std::string& url) { return pool->Perform(transfer, url); };
    options.checksIdleConnections = pool->ChecksIdleConnections();
  }
  return options;
}

}  // namespace

CatalogueRun::CatalogueRun(AddressSource& source, const CatalogueSettings& settings)
    : source_(source),
      settings_(settings),
      window_(settings.reorderWindow > 0 ? settings.reorderWindow
                                         : std::max<size_t>(1024, 64 * static_cast<size_t>(settings.jobs))),
      heldLimit_(settings.heldBytes > 0 ? settings.heldBytes : kHeldBytes),
      pool_(MakeTransferPool(settings.jobs, settings.perHost,
                             settings.hostsPerHandle > 0 ? settings.hostsPerHandle : kHostsPerHandle)),
      fetcher_(ThroughPool(settings.fetch, pool_.get()), settings.retry),
      schedule_(settings.perHost) {}

CatalogueRun::~CatalogueRun() = default;

// Nothing held never holds the reader back, however small the limit.
bool CatalogueRun::Full() const {
  return taken_ - written_ >= window_ || (held_ > 0 && held_ + kNextAddressBytes > heldLimit_);
}

bool CatalogueRun::Roomy() const {
  return taken_ - written_ + Refill() <= window_ &&
         (held_ == 0 || held_ + kNextAddressBytes + std::min(kRefillBytes, heldLimit_ / 4) <= heldLimit_);
}

void CatalogueRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  fetcher_.Stop();
  if (pool_) pool_->Abandon();
  source_.Interrupt();
  work_.notify_all();
  room_.notify_all();
  ready_.notify_all();
}

void CatalogueRun::Read() {
  // Lines read since the lock was last taken: records kept from the journal
  // or refused as read, then at most one address to fetch, which ends the
  // batch so that a worker has it at once.
  struct Taken {
    std::optional<AddressRecord> record;
    CatalogueAddress input;  // to fetch, when there is no record
  };
  std::vector<Taken> batch;
  for (;;) {
    size_t number = 0, inWindow = 0, held = 0;
    {
      // Once the window is full the reader waits until a part of it is free
      // again, not for each record written: one wake-up for many lines.
      std::unique_lock lock(mutex_);
      if (Full()) room_.wait(lock, [this] { return stopping_ || Roomy(); });
      // Within the window, no further than the workers need: one address
      // next in line at its host for each of them. The others of a host
      // wait behind those and do not count, so the reader still looks past
      // a host that holds its addresses back (one that never answers).
      if (schedule_.NextInLine() >= ReadAhead(settings_.jobs))
        room_.wait(lock, [this] { return stopping_ || schedule_.NextInLine() <= ReadOnAt(settings_.jobs); });
      if (stopping_) break;
      number = taken_;
      inWindow = taken_ - written_;
      held = held_;
    }
    // Read without the lock: the input may keep the reader waiting for long.
    // While the input holds further lines already and they need no fetch, it
    // reads on within the window and the bytes it may hold: a run that
    // prints its records from the journal takes the lock once a batch, not
    // twice a line.
    batch.clear();
    size_t batchBytes = 0;
    bool got = true;
    for (;;) {
      Taken& taken = batch.emplace_back();
      got = source_.Next(taken.input);
      if (!got) {
        batch.pop_back();
        break;
      }
      ++number;
      // A line grown as it was read holds up to twice its length until then.
      taken.input.typed.shrink_to_fit();
      if (!taken.input.problem.empty())  // refused as read: nothing to fetch
        taken.record = RefusedAddressRecord(number, taken.input);
      else if (settings_.reuse && (taken.record = settings_.reuse(taken.input)))
        taken.record->number = number;
      if (!taken.record) {
        batchBytes += Bytes(taken.input);
        break;
      }
      taken.input = {};
      batchBytes += Bytes(*taken.record);
      const bool roomForMore = inWindow + batch.size() < window_ &&
                               held + batchBytes + kNextAddressBytes <= heldLimit_ &&
                               batch.size() < kReadBatch;
      if (!roomForMore || !source_.Ready()) break;
    }
    bool records = false, toFetch = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      for (Taken& taken : batch) {
        const size_t assigned = ++taken_;
        if (taken.record) {
          records = true;
          done_.emplace(assigned, std::move(*taken.record));
        } else {
          toFetch = true;
          schedule_.Add(assigned, HostKey(taken.input.address));
          waiting_.emplace(assigned, std::move(taken.input));
        }
      }
      held_ += batchBytes;
      inputExhausted_ = !got;
    }
    if (records) ready_.notify_one();
    if (toFetch) work_.notify_one();
    if (!got) break;
  }
  {
    std::lock_guard lock(mutex_);
    inputEnded_ = true;
  }
  work_.notify_all();
  ready_.notify_one();
}

void CatalogueRun::Work() {
  const FetchSession session;
  for (;;) {
    std::optional<HostSchedule::Started> next;
    CatalogueAddress input;
    bool wakeReader = false;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] {
        return stopping_ || (next = schedule_.Start()) || (inputEnded_ && schedule_.Waiting() == 0);
      });
      if (stopping_ || !next) break;
      const auto entry = waiting_.find(next->number);
      input = std::move(entry->second);
      waiting_.erase(entry);
      wakeReader = schedule_.NextInLine() <= ReadOnAt(settings_.jobs);
    }
    if (wakeReader) room_.notify_one();
    AddressRecord record = WalkCatalogueAddress(next->number, input, fetcher_, settings_.archive);
    if (settings_.checkFile && !record.abandoned) CheckRecordFile(record, fetcher_);
    const bool kept = record.abandoned || !settings_.finished || settings_.finished(record);
    bool ending = false;
    {
      std::lock_guard lock(mutex_);
      schedule_.Finish(next->host);
      // The address gives way to its record.
      held_ -= Bytes(input);
      if (!record.abandoned) {
        held_ += Bytes(record);
        done_.emplace(next->number, std::move(record));
      }
      ending = inputEnded_ && schedule_.Waiting() == 0;
    }
    // The host has room again; once nothing waits, every idle worker may leave.
    if (ending)
      work_.notify_all();
    else
      work_.notify_one();
    ready_.notify_one();
    if (!kept || (settings_.archive != nullptr && settings_.archive->Failed())) Stop();
  }
  work_.notify_all();
}

CatalogueEnd CatalogueRun::Run(const CatalogueHandlers& handlers) {
  CatalogueEnd end;
  const auto counted = [this](void (CatalogueRun::*body)()) {
    return [this, body] {
      (this->*body)();
      std::lock_guard lock(mutex_);
      --threads_;
      ended_.notify_all();
    };
  };
  threads_ = settings_.jobs + 1;
  std::vector<std::thread> threads;
  threads.emplace_back(counted(&CatalogueRun::Read));
  for (int i = 0; i < settings_.jobs; ++i) threads.emplace_back(counted(&CatalogueRun::Work));

  for (bool finished = false; !finished;) {
    std::vector<AddressRecord> ready;
    size_t readyBytes = 0;
    std::optional<size_t> total;
    {
      std::unique_lock lock(mutex_);
      ready_.wait_for(lock, 100ms, [this] {
        return stopping_ || done_.count(written_ + 1) > 0 || (inputEnded_ && written_ == taken_);
      });
      // A batch of at most about kRefillBytes: its records and their text
      // on the way out are held beside what the reader reads on meanwhile.
      for (auto next = done_.find(written_ + 1); next != done_.end() && readyBytes < kRefillBytes;
           next = done_.find(written_ + 1)) {
        readyBytes += Bytes(next->second);
        ready.push_back(std::move(next->second));
        done_.erase(next);
        ++written_;
      }
      finished = stopping_ || (inputEnded_ && written_ == taken_);
      // A stop ends the reading too, but what was not read still counts.
      total = inputExhausted_ ? std::optional<size_t>(taken_) : source_.Total();
      end.stopped = stopping_;
    }
    bool sent = true;
    for (AddressRecord& record : ready) {
      if (record.journalLine.offset >= 0 && settings_.complete) settings_.complete(record);
      if (!(sent = handlers.write(record))) break;
      ++end.written;
    }
    if (sent && !ready.empty() && handlers.flush) sent = handlers.flush();
    ready.clear();
    bool wakeReader = false;
    {
      // The batch counts until it is written. A record that finished smaller
      // than its address frees room too, so the reader is woken whenever
      // there is room, not only after writes.
      std::lock_guard lock(mutex_);
      held_ -= readyBytes;
      wakeReader = Roomy();
    }
    if (wakeReader) room_.notify_one();
    if (!sent) {
      Stop();
      end.stopped = finished = true;
    }
    if (handlers.tick) handlers.tick(total);
    if (end.stopped) {
      end.notDone = total ? std::optional<size_t>(*total - std::min(*total, end.written)) : std::nullopt;
    }
  }
  // After a stop, a fetch that cannot be cut short (the Windows component
  // has no time-out) is left behind rather than waited for.
  bool allEnded = true;
  {
    std::unique_lock lock(mutex_);
    const auto over = [this] { return threads_ == 0; };
    if (end.stopped)
      allEnded = ended_.wait_for(lock, kStopGrace, over);
    else
      ended_.wait(lock, over);
  }
  for (std::thread& thread : threads) allEnded ? thread.join() : thread.detach();
  end.threadsLeft = !allEnded;
  return end;
}

}  // namespace lichuan
