#include "tools/catalogue_host_lanes.h"

#include "web/fetch_session.h"

namespace lichuan {
namespace {

// The lane key: the address's host and port as the resolver reads them,
// folded to lower case.
std::string HostKey(const Text& address) {
  std::string host = ExtractHost(address);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

}  // namespace

struct HostLanes::Job {
  const Text* address;
  FetchOutcome outcome;
  bool done = false;
  std::condition_variable finished;
};

HostLanes::HostLanes(int perHost, FetchOptions options, std::chrono::milliseconds idleEnd)
    : perHost_(perHost), options_(options), idleEnd_(idleEnd) {}

HostLanes::~HostLanes() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& [host, lane] : lanes_) lane.wake.notify_all();
  // Threads move themselves to ended_ as they go; wait for all of them.
  while (!threads_.empty()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  JoinEnded();
}

FetchOutcome HostLanes::Fetch(const Text& address) {
  const std::string host = HostKey(address);
  Job job{&address, {}, false, {}};
  std::unique_lock lock(mutex_);
  Lane& lane = lanes_[host];
  lane.waiting.push_back(&job);
  if (lane.idle > 0) {
    lane.wake.notify_one();
  } else if (lane.threads < perHost_ || (JoinEnded(), lane.threads < perHost_)) {
    ++lane.threads;
    std::thread thread([this, host] { Work(host); });
    const std::thread::id id = thread.get_id();
    threads_.emplace(id, std::move(thread));
  }
  job.finished.wait(lock, [&job] { return job.done; });
  return std::move(job.outcome);
}

void HostLanes::Work(const std::string& host) {
  const FetchSession session;
  std::unique_lock lock(mutex_);
  Lane& lane = lanes_.at(host);
  for (;;) {
    if (lane.waiting.empty()) {
      ++lane.idle;
      const bool woken =
          lane.wake.wait_for(lock, idleEnd_, [&] { return stopping_ || !lane.waiting.empty(); });
      --lane.idle;
      if (!woken || lane.waiting.empty()) break;
    }
    Job* job = lane.waiting.front();
    lane.waiting.pop_front();
    lock.unlock();
    FetchOutcome outcome = FetchPageWithOutcome(*job->address, options_);
    lock.lock();
    job->outcome = std::move(outcome);
    job->done = true;
    job->finished.notify_one();
  }
  // The thread keeps its place in the lane until it has been joined: its
  // connections close only as it ends.
  const auto self = threads_.find(std::this_thread::get_id());
  ended_.emplace_back(host, std::move(self->second));
  threads_.erase(self);
}

void HostLanes::JoinEnded() {
  for (auto& [host, thread] : ended_) {
    thread.join();
    Lane& lane = lanes_.at(host);
    if (--lane.threads == 0 && lane.waiting.empty()) lanes_.erase(host);
  }
  ended_.clear();
}

}  // namespace lichuan
