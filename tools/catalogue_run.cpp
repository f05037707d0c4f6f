/*
 * Resolves a catalogue either one address at a time on the calling thread or with a pool of worker
 * threads coordinated by one mutex. In ParallelRun, workers take numbered addresses from the
 * source under the lock, resolve them unlocked and park the results in done_. The calling thread
 * drains done_ strictly upward from written_ + 1, so records reach write in input order. room_
 * keeps taken_ from getting more than window_ ahead of written_. readyOrDone_ wakes the writer
 * when a record lands or a worker ends.
 */
#include "tools/catalogue_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/catalogue_host_lanes.h"
#include "tools/catalogue_resolve.h"
#include "web/fetch_session.h"

namespace lichuan {
namespace {

using namespace std::chrono_literals;

void RunOnThisThread(AddressSource& source, const CatalogueSettings& settings,
                     const CatalogueHandlers& handlers) {
  // The options are held in a local that the fetch lambda captures by reference and that outlives
  // the lambda.
  const FetchOptions options = settings.fetch;
  const PageFetcher fetch = [&options](const Text& address) {
    return FetchPageWithOutcome(address, options);
  };
  CatalogueAddress input;
  size_t number = 0;
  while (source.Next(input)) {
    if (handlers.tick) handlers.tick(source.Total());
    handlers.write(ResolveCatalogueAddress(++number, input, fetch, settings.archive, handlers.hop));
  }
  // The closing tick passes the count read so far, since the total is known once the input has
  // ended.
  if (handlers.tick) handlers.tick(number);
}

class ParallelRun {
 public:
  // Example: 8 jobs and no reorderWindow give max(1024, 512) = 1024, while 32 jobs give 2048.
  ParallelRun(AddressSource& source, const CatalogueSettings& settings)
      : source_(source),
        settings_(settings),
        window_(settings.reorderWindow > 0
                    ? settings.reorderWindow
                    : std::max<size_t>(1024, 64 * static_cast<size_t>(settings.jobs))) {
    // While there are no more workers than connections allowed to a host, no
    // host can see more connections than there are workers: each worker
    // fetches on its own thread's session, with no hand-over.
    if (settings.jobs > settings.perHost) {
      // With more workers than perHost, fetches go through HostLanes to cap the connections to
      // each host.
      lanes_ = std::make_unique<HostLanes>(settings.perHost, settings.fetch);
      fetch_ = [this](const Text& address) { return lanes_->Fetch(address); };
    } else {
      fetch_ = [this](const Text& address) { return FetchPageWithOutcome(address, settings_.fetch); };
    }
  }

  void Run(const CatalogueHandlers& handlers) {
    std::vector<std::thread> workers;
    running_ = settings_.jobs;
    for (int i = 0; i < settings_.jobs; ++i) workers.emplace_back([this] { Work(); });
    for (bool finished = false; !finished;) {
      std::vector<AddressRecord> ready;
      std::optional<size_t> total;
      {
        std::unique_lock lock(mutex_);
        // Waits at most 100 ms, so tick is still called while nothing finishes.
        readyOrDone_.wait_for(lock, 100ms, [this] { return done_.count(written_ + 1) > 0 || running_ == 0; });
        for (auto next = done_.find(written_ + 1); next != done_.end(); next = done_.find(written_ + 1)) {
          ready.push_back(std::move(next->second));
          done_.erase(next);
          ++written_;
        }
        // The run ends only when every worker has stopped and every finished record has been
        // written.
        finished = running_ == 0 && done_.empty();
        total = inputEnded_ ? std::optional<size_t>(taken_) : source_.Total();
      }
      // Records were written, so workers blocked on window room can take more.
      if (!ready.empty()) room_.notify_all();
      for (const AddressRecord& record : ready) handlers.write(record);
      if (handlers.tick) handlers.tick(total);
    }
    for (std::thread& worker : workers) worker.join();
  }

 private:
  void Work() {
    const FetchSession session;
    for (;;) {
      CatalogueAddress input;
      size_t number = 0;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return inputEnded_ || taken_ - written_ < window_; });
        // Once one worker sees the end of the input, the source is not read again.
        if (inputEnded_ || !source_.Next(input)) {
          inputEnded_ = true;
          room_.notify_all();
          break;
        }
        number = ++taken_;
      }
      AddressRecord record = ResolveCatalogueAddress(number, input, fetch_, settings_.archive);
      {
        std::lock_guard lock(mutex_);
        done_.emplace(number, std::move(record));
      }
      readyOrDone_.notify_one();
    }
    {
      std::lock_guard lock(mutex_);
      // The worker then notifies, so the writer can see running_ reach 0.
      --running_;
    }
    readyOrDone_.notify_one();
  }

  AddressSource& source_;
  const CatalogueSettings& settings_;
  const size_t window_;
  std::unique_ptr<HostLanes> lanes_;
  PageFetcher fetch_;

  std::mutex mutex_;
  std::condition_variable readyOrDone_;   // a record finished, or a worker ended
  std::condition_variable room_;          // records were written, or the input ended
  std::map<size_t, AddressRecord> done_;  // finished, waiting for their turn
  size_t taken_ = 0;                      // addresses read so far
  size_t written_ = 0;                    // records handed to the writer
  bool inputEnded_ = false;
  int running_ = 0;
};

}  // namespace

void RunCatalogue(AddressSource& source, const CatalogueSettings& settings,
                  const CatalogueHandlers& handlers) {
  if (settings.onCallingThread) {
    RunOnThisThread(source, settings, handlers);
    return;
  }
  ParallelRun(source, settings).Run(handlers);
}

}  // namespace lichuan
