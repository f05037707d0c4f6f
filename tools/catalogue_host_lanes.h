#pragma once
// Page fetches with at most N connections open to one host at once.
//
// The page fetch keeps one connection cache per thread, so a host sees as
// many connections as there are threads that have fetched from it. Each host
// therefore gets its own lane of at most N fetch threads; a resolution hands
// its fetch to the lane of the address's host and waits for it. A lane
// thread left idle for a while ends, and its connections close with it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "web/download_link_resolver.h"

namespace lichuan {

class HostLanes {
 public:
  HostLanes(int perHost, FetchOptions options, std::chrono::milliseconds idleEnd = std::chrono::seconds(2));
  ~HostLanes();
  HostLanes(const HostLanes&) = delete;
  HostLanes& operator=(const HostLanes&) = delete;

  // FetchPageWithOutcome(address, options) on a thread of the host's lane.
  FetchOutcome Fetch(const Text& address);

 private:
  struct Job;
  struct Lane {
    std::deque<Job*> waiting;
    int threads = 0;
    int idle = 0;
    std::condition_variable wake;
  };

  void Work(const std::string& host);
  // Joins the lane threads that have ended and frees their places; with
  // mutex_ held.
  void JoinEnded();

  const int perHost_;
  const FetchOptions options_;
  const std::chrono::milliseconds idleEnd_;
  std::mutex mutex_;
  std::map<std::string, Lane> lanes_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::pair<std::string, std::thread>> ended_;
  bool stopping_ = false;
};

}  // namespace lichuan
