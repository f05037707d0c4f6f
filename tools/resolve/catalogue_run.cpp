/*
 * Runs a catalogue on one reader thread and settings.jobs worker threads that share one mutex.
 * Read numbers each address and either records it at once (refused, or returned by reuse) or
 * queues it in waiting_ and schedule_. Work takes what schedule_.Start hands out, resolves it and
 * puts the record in done_. Run, on the calling thread, writes done_ strictly in number order
 * through the handlers, and the window bounds how far reading may run ahead of writing. Stop sets
 * stopping_, cuts off the fetcher, pool and source, and wakes all three waits. A failed write,
 * finished callback or archive also leads to Stop.
 */
#include "tools/resolve/catalogue_run.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "tools/resolve/catalogue_file_check.h"
#include "web/fetch_session.h"

namespace lichuan {

using namespace std::chrono_literals;

// The window defaults to the larger of 1024 and 64 per job. For example, 4 jobs give 1024 and 32
// jobs give 2048; a reorderWindow above zero overrides both.
CatalogueRun::CatalogueRun(AddressSource& source, const CatalogueSettings& settings)
    : source_(source),
      settings_(settings),
      window_(settings.reorderWindow > 0 ? settings.reorderWindow
                                         : std::max<size_t>(1024, 64 * static_cast<size_t>(settings.jobs))),
      pool_(MakeTransferPool(settings.jobs, settings.perHost)),
      fetchOptions_(settings.fetch),
      fetcher_(FetchWithCookies(fetchOptions_), settings.retry),
      hopFetcher_([this](const Text& address, int hop, CookieJar* cookies) {
        return fetcher_.Fetch(address, hop, cookies);
      }),
      schedule_(settings.perHost) {
  if (pool_)
    fetchOptions_.perform = [pool = pool_.get()](void* transfer, const std::string& url) {
      return pool->Perform(transfer, url);
    };
}

CatalogueRun::~CatalogueRun() = default;

void CatalogueRun::Stop() {
  {
    // Only the first call goes on. Later ones return at once, so workers, Run and a signal
    // callback may all call Stop.
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The cut-offs and wake-ups come after the flag is set and outside the lock. Waiters recheck
  // their predicates, see stopping_, and a blocked fetch or read is interrupted.
  fetcher_.Stop();
  if (pool_) pool_->Abandon();
  source_.Interrupt();
  work_.notify_all();
  room_.notify_all();
  ready_.notify_all();
}

void CatalogueRun::Read() {
  for (;;) {
    {
      // Once the window is full the reader waits until a part of it is free
      // again, not for each record written: one wake-up for many lines.
      std::unique_lock lock(mutex_);
      if (taken_ - written_ >= window_)
        room_.wait(lock, [this] { return stopping_ || taken_ - written_ + Refill() <= window_; });
      // Checked even when no wait happened, so a stop before the next read ends the loop.
      if (stopping_) break;
    }
    // Read without the lock: the input may keep the reader waiting for long.
    CatalogueAddress input;
    const bool got = source_.Next(input);
    std::unique_lock lock(mutex_);
    if (!got || stopping_) {
      // Set only when the source truly ran out, not when a stop cut reading short; Run then takes
      // taken_ as the exact total.
      inputExhausted_ = !got && !stopping_;
      break;
    }
    // Numbers start at 1 and follow read order, matching the written_ + 1 that Run looks for.
    const size_t number = ++taken_;
    if (!input.problem.empty()) {
      // Refused as read: nothing to fetch.
      done_.emplace(number, ResolveCatalogueAddress(number, input, hopFetcher_, nullptr));
      lock.unlock();
      ready_.notify_one();
      continue;
    }
    if (settings_.reuse) {
      // The reuse callback runs without the lock so workers and the writer carry on. The number is
      // already taken, so the record still lands in its place.
      lock.unlock();
      std::optional<AddressRecord> kept = settings_.reuse(input);
      lock.lock();
      if (kept) {
        // The kept record takes this run's number so Run can order it.
        kept->number = number;
        done_.emplace(number, std::move(*kept));
        lock.unlock();
        ready_.notify_one();
        continue;
      }
    }
    // Workers learn of the address only through schedule_, which hands out numbers; waiting_ holds
    // the input under that number.
    schedule_.Add(number, HostKey(input.address));
    waiting_.emplace(number, std::move(input));
    lock.unlock();
    work_.notify_one();
  }
  {
    std::lock_guard lock(mutex_);
    // Set on every way out of the loop, stop or end of input. Workers test it with Waiting() == 0
    // to leave, and Run tests it to finish.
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
    {
      std::unique_lock lock(mutex_);
      // stopping_ is tested first, so no start is taken after a stop. The predicate assigns next
      // as it tests, and a worker leaves only on a stop, or when input has ended and nothing
      // waits.
      work_.wait(lock, [&] {
        return stopping_ || (next = schedule_.Start()) || (inputEnded_ && schedule_.Waiting() == 0);
      });
      if (stopping_ || !next) break;
      const auto entry = waiting_.find(next->number);
      input = std::move(entry->second);
      waiting_.erase(entry);
    }
    // Resolved outside the lock; this is where a worker spends most of its time.
    AddressRecord record = ResolveCatalogueAddress(next->number, input, hopFetcher_, settings_.archive);
    if (settings_.checkFile && !record.abandoned) CheckRecordFile(record, fetcher_, fetchOptions_);
    // A record abandoned by a stop is neither given to finished nor put in done_. Otherwise
    // finished, when set, decides whether the run goes on.
    const bool kept = record.abandoned || !settings_.finished || settings_.finished(record);
    bool ending = false;
    {
      std::lock_guard lock(mutex_);
      // Paired with the Start above for the same host; this happens before the record is
      // published.
      schedule_.Finish(next->host);
      if (!record.abandoned) done_.emplace(next->number, std::move(record));
      ending = inputEnded_ && schedule_.Waiting() == 0;
    }
    // The host has room again; once nothing waits, every idle worker may leave.
    if (ending)
      work_.notify_all();
    else
      work_.notify_one();
    ready_.notify_one();
    // Called only after the lock is released, because Stop takes mutex_ itself.
    if (!kept || (settings_.archive != nullptr && settings_.archive->Failed())) Stop();
  }
  // Wakes the other workers on leaving so each rechecks its predicate and can leave too.
  work_.notify_all();
}

// Each thread body is wrapped so its end decrements threads_ and signals ended_. The calling
// thread then loops: it collects consecutive records, writes and flushes them, and ticks the
// progress, until a stop or until every taken record is written.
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
  // Set before any thread starts, so a thread that ends at once cannot take the count below its
  // true value.
  threads_ = settings_.jobs + 1;
  std::vector<std::thread> threads;
  threads.emplace_back(counted(&CatalogueRun::Read));
  for (int i = 0; i < settings_.jobs; ++i) threads.emplace_back(counted(&CatalogueRun::Work));

  for (bool finished = false; !finished;) {
    std::vector<AddressRecord> ready;
    std::optional<size_t> total;
    bool wakeReader = false;
    {
      std::unique_lock lock(mutex_);
      // The 100 ms limit keeps tick called about every 100 ms even while no record is ready.
      ready_.wait_for(lock, 100ms, [this] {
        return stopping_ || done_.count(written_ + 1) > 0 || (inputEnded_ && written_ == taken_);
      });
      // Measured before records are taken. The reader is woken only when this pass moves the gap
      // from above the window to within it.
      const bool readerWaits = taken_ - written_ + Refill() > window_;
      // Takes the longest run of numbers from written_ + 1, and stops at the first record still in
      // flight. For example, with written_ at 4 and done_ holding 5, 6 and 8, records 5 and 6 go
      // out and written_ becomes 6.
      for (auto next = done_.find(written_ + 1); next != done_.end(); next = done_.find(written_ + 1)) {
        ready.push_back(std::move(next->second));
        done_.erase(next);
        ++written_;
      }
      // On a stop this is true even with records still in flight or waiting beyond a gap; those
      // are never written.
      finished = stopping_ || (inputEnded_ && written_ == taken_);
      wakeReader = readerWaits && taken_ - written_ + Refill() <= window_;
      // A stop ends the reading too, but what was not read still counts.
      total = inputExhausted_ ? std::optional<size_t>(taken_) : source_.Total();
      end.stopped = stopping_;
    }
    if (wakeReader) room_.notify_one();
    bool sent = true;
    for (const AddressRecord& record : ready) {
      // A false from write ends this batch at once; end.written counts only records that write
      // accepted.
      if (!(sent = handlers.write(record))) break;
      ++end.written;
    }
    // Flushed once per non-empty batch, not once per record.
    if (sent && !ready.empty() && handlers.flush) sent = handlers.flush();
    if (!sent) {
      // A failed write or flush stops the whole run and makes this pass the last.
      Stop();
      end.stopped = finished = true;
    }
    // Called on every pass, even with nothing written, so the progress rate and time left stay
    // current.
    if (handlers.tick) handlers.tick(total);
    if (end.stopped) {
      // Recomputed on each stopped pass and clamped at zero, so a total of 10 with 12 written
      // gives 0 rather than wrapping. With no total known it stays empty.
      end.notDone = total ? std::optional<size_t>(*total - std::min(*total, end.written)) : std::nullopt;
    }
  }
  // After a stop, a fetch that cannot be cut short (the Windows component
  // has no time-out) is left behind rather than waited for.
  bool allEnded = true;
  {
    std::unique_lock lock(mutex_);
    const auto over = [this] { return threads_ == 0; };
    // After a stop the wait is bounded by kStopGrace; otherwise it lasts until every thread has
    // ended.
    if (end.stopped)
      allEnded = ended_.wait_for(lock, kStopGrace, over);
    else
      ended_.wait(lock, over);
  }
  // All threads are joined only if all ended; otherwise every one is detached, even those that did
  // end.
  for (std::thread& thread : threads) allEnded ? thread.join() : thread.detach();
  end.threadsLeft = !allEnded;
  return end;
}

}  // namespace lichuan
