#include "web/transfers.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "web/connection_key.h"

namespace lichuan {
namespace {

thread_local bool lastOutOfDescriptors = false;

struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;  // the handle it was added to
  std::string host;        // ConnectionKey of its address
  CURLcode result = CURLE_OK;
  bool outOfDescriptors = false;
  curl_socket_t* opened = nullptr;  // where to note a socket opened for it
  bool done = false;
  std::condition_variable finished;
};

// libcurl's own socket call, noting a process out of descriptors, which
// libcurl would report as no more than "Couldn't connect to server".
curl_socket_t OpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  auto& transfer = *static_cast<Transfer*>(data);
  if (socket < 0 && (errno == EMFILE || errno == ENFILE)) transfer.outOfDescriptors = true;
  if (socket >= 0 && transfer.opened != nullptr) *transfer.opened = socket;
  return socket < 0 ? CURL_SOCKET_BAD : socket;
}

// Descriptors the process may still open, keeping some for the output,
// the input, --write-pages (its index and the page files being written,
// kPageFilesAtOnce) and libcurl's own needs; -1 when there is no limit to
// speak of.
long DescriptorsToSpare() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  std::error_code error;
  long open = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++open;
  if (error) open = 16;
  constexpr long kKept = 8 + kPageFilesAtOnce;
  return static_cast<long>(limit.rlim_cur) - open - kKept;
}

// What one transfer in flight may hold: its connection and, while a host
// name is looked up, the resolver thread's socket pair.
constexpr long kTransferDescriptors = 3;
// What one worker with a connection of its own may hold: the same, and the
// wake-up socket pair of the handle libcurl makes for it.
constexpr long kOwnWorkerDescriptors = kTransferDescriptors + 2;

// Why a multi handle gives way to a fresh one after some hosts: libcurl
// 7.88 and older keep a host's entry in the connection cache when they close
// its last connection as the oldest idle one, and walk every entry when a
// transfer starts or ends; the DNS cache keeps every host for a minute and
// is walked on each look-up too. A catalogue of distinct hosts would cost
// time growing with the hosts seen so far on every transfer. kHostsPerHandle
// is well above the connections a handle keeps, so a catalogue of a few
// busy hosts never changes handles.

// Counts the hosts a handle has been used for, up to `limit`.
class HostCount {
 public:
  // Notes `host`; whether the handle has now seen more than `limit` hosts.
  bool Note(const std::string& host, size_t limit) {
    if (hosts_.size() < limit) {
      hosts_.insert(host);
      return false;
    }
    return !hosts_.contains(host);
  }
  void Clear() { hosts_.clear(); }

 private:
  std::unordered_set<std::string> hosts_;
};

// The multi handle is driven by the workers themselves, one at a time: the
// worker that finds no one driving drives every transfer until its own has
// ended, then wakes a waiting worker to take over. One worker alone never
// hands its transfer to another thread; with many, a transfer costs one
// wake-up of the worker it belongs to.
//
// A transfer is handed to libcurl only once a connection is free for it:
// fewer than `perHost` transfers of its host in flight, and fewer than the
// descriptors allow in all. Until then it waits here, where its time-out
// has not begun: libcurl counts a transfer's time from when it is added,
// waiting for a connection included.
class CurlMultiPool : public TransferPool {
 public:
  CurlMultiPool(int jobs, int perHost, long spare, size_t hostsPerHandle)
      : perHost_(perHost), hostsPerHandle_(hostsPerHandle) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Under a low descriptor limit, transfers wait for a connection rather
    // than fail for want of a socket.
    inUse_ = spare < 0 ? jobs : std::clamp<long>(spare / kTransferDescriptors, 1, jobs);
    // Room is kept for a retired handle's wake-up pair and the idle
    // connection it keeps while it ends its transfers.
    idle_ = spare < 0 ? kIdleConnections
                      : std::clamp<long>(spare - inUse_ * kTransferDescriptors - kRetiredDescriptors, 0,
                                         kIdleConnections);
    multi_ = NewMulti();
  }

  ~CurlMultiPool() override {
    curl_multi_cleanup(multi_);
    if (retired_ != nullptr) curl_multi_cleanup(retired_);
  }

  int Perform(void* easy, const std::string& url) override {
    Transfer transfer;
    transfer.easy = static_cast<CURL*>(easy);
    transfer.host = ConnectionKey(url);
    std::unique_lock lock(mutex_);
    if (abandoned_) return CURLE_ABORTED_BY_CALLBACK;
    submitted_.push_back(&transfer);
    waiting_.insert(&transfer);
    if (driving_) curl_multi_wakeup(multi_);  // the driver takes the new transfer on
    while (!transfer.done) {
      if (!driving_) {
        driving_ = true;
        waiting_.erase(&transfer);
        lock.unlock();
        Drive(transfer);
        lock.lock();
        driving_ = false;
        // Whoever waits has a transfer in flight: one of them drives on.
        if (!waiting_.empty()) (*waiting_.begin())->finished.notify_one();
        break;
      }
      transfer.finished.wait(lock, [&] { return transfer.done || !driving_; });
    }
    lastOutOfDescriptors = lastOutOfDescriptors || transfer.outOfDescriptors;
    return transfer.result;
  }

  void Abandon() override {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    curl_multi_wakeup(multi_);
  }

 private:
  CURLM* NewMulti() const {
    CURLM* multi = curl_multi_init();
    // Kept as limits of libcurl's too, for a redirect to another host.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(perHost_));
    // The total is those in use and the idle ones kept; beyond it the
    // oldest idle one is closed.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, inUse_ + idle_);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, inUse_ + idle_);
    return multi;
  }

  // Moves new transfers to a fresh handle once this one has seen enough
  // hosts; the old one ends its transfers and is then closed. On the
  // driving worker only; the handles change under mutex_, which the
  // workers hold to wake the driver.
  void RetireIfFull(const std::string& host) {
    const bool full = hostsSeen_.Note(host, hostsPerHandle_);
    if (!full || retired_ != nullptr) return;
    CURLM* fresh = NewMulti();
    hostsSeen_.Clear();
    hostsSeen_.Note(host, hostsPerHandle_);
    // Its idle connections serve no one now; each transfer it ends closes
    // all but one of them.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
    std::lock_guard lock(mutex_);
    retired_ = multi_;
    multi_ = fresh;
  }

  // Closes the retired handle once its last transfer has ended.
  void CloseRetiredIfDone() {
    if (retired_ == nullptr || inRetired_ > 0) return;
    CURLM* retired = nullptr;
    {
      std::lock_guard lock(mutex_);
      retired = std::exchange(retired_, nullptr);
    }
    curl_multi_cleanup(retired);
  }

  // With mutex_ held.
  void Complete(Transfer* transfer, CURLcode result) {
    transfer->result = result;
    transfer->done = true;
    waiting_.erase(transfer);
    transfer->finished.notify_one();
  }

  // Hands libcurl every queued transfer a connection is free for, in the
  // order they came; on the driving worker only.
  void Admit() {
    for (auto next = queued_.begin();
         next != queued_.end() && running_.size() < static_cast<size_t>(inUse_);) {
      Transfer* transfer = *next;
      int& ofHost = hostsInFlight_[transfer->host];
      if (ofHost >= perHost_) {
        ++next;
        continue;
      }
      next = queued_.erase(next);
      RetireIfFull(transfer->host);
      curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
      curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
      curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETDATA, transfer);
      transfer->multi = multi_;
      const CURLMcode code = curl_multi_add_handle(multi_, transfer->easy);
      if (code == CURLM_OK) {
        ++ofHost;
        running_.insert(transfer);
      } else {
        if (ofHost == 0) hostsInFlight_.erase(transfer->host);
        std::lock_guard lock(mutex_);
        Complete(transfer, code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
      }
    }
  }

  // A transfer libcurl has ended, out of the counts; on the driving worker only.
  void Release(Transfer* transfer) {
    curl_multi_remove_handle(transfer->multi, transfer->easy);
    if (transfer->multi == retired_) --inRetired_;
    running_.erase(transfer);
    const auto host = hostsInFlight_.find(transfer->host);
    if (host != hostsInFlight_.end() && --host->second <= 0) hostsInFlight_.erase(host);
  }

  // Runs every transfer until `own` has ended; on the driving worker only.
  void Drive(Transfer& own) {
    for (;;) {
      std::deque<Transfer*> added;
      bool abandon = false;
      {
        std::lock_guard lock(mutex_);
        added.swap(submitted_);
        abandon = abandoned_;
        if (abandon) {
          for (Transfer* transfer : std::unordered_set<Transfer*>(running_)) {
            Release(transfer);
            Complete(transfer, CURLE_ABORTED_BY_CALLBACK);
          }
          for (Transfer* transfer : queued_) Complete(transfer, CURLE_ABORTED_BY_CALLBACK);
          for (Transfer* transfer : added) Complete(transfer, CURLE_ABORTED_BY_CALLBACK);
          queued_.clear();
          return;
        }
      }
      queued_.insert(queued_.end(), added.begin(), added.end());
      CURLM* const retiredBefore = retired_;
      Admit();
      if (retired_ != retiredBefore) inRetired_ = CountIn(retired_);
      bool ownDone = false, ended = false;
      for (CURLM* multi : {retired_, multi_}) {
        if (multi == nullptr) continue;
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
          if (message->msg != CURLMSG_DONE) continue;
          Transfer* transfer = nullptr;
          curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
          const CURLcode result = message->data.result;
          Release(transfer);
          ended = true;
          ownDone = ownDone || transfer == &own;
          std::lock_guard lock(mutex_);
          Complete(transfer, result);
        }
      }
      CloseRetiredIfDone();
      if (ownDone) return;
      // A connection came free: a transfer waiting for it starts now.
      if (ended && !queued_.empty()) continue;
      // The wait is on the current handle; the retired one's sockets are
      // looked at often enough for its few last transfers.
      curl_multi_poll(multi_, nullptr, 0, retired_ != nullptr ? kRetiredPollMs : 1000, nullptr);
    }
  }

  size_t CountIn(CURLM* multi) const {
    return static_cast<size_t>(std::count_if(running_.begin(), running_.end(),
                                             [multi](const Transfer* t) { return t->multi == multi; }));
  }

  static constexpr int kRetiredPollMs = 10;
  static constexpr long kRetiredDescriptors = 3;

  const int perHost_;
  const size_t hostsPerHandle_;
  long inUse_ = 1;  // transfers in flight at most
  long idle_ = 0;   // idle connections kept at most
  // The handle new transfers go to, and the one they went to before, which
  // has at most inUse_ transfers left to end.
  CURLM* multi_ = nullptr;
  CURLM* retired_ = nullptr;
  size_t inRetired_ = 0;
  HostCount hostsSeen_;  // by multi_
  // The driver's alone: transfers handed to libcurl, those waiting for a
  // connection, and how many of each host's are in flight.
  std::unordered_set<Transfer*> running_;
  std::deque<Transfer*> queued_;
  std::unordered_map<std::string, int> hostsInFlight_;
  std::mutex mutex_;
  std::deque<Transfer*> submitted_;        // waiting to be taken by the driver
  std::unordered_set<Transfer*> waiting_;  // not ended, their workers waiting
  bool driving_ = false;
  bool abandoned_ = false;
};

// While there are no more workers than connections allowed to a host, no
// host can see more connections than there are workers: each worker runs its
// transfers itself on a multi handle of its own, which keeps one connection,
// the last one used, and gives way to a fresh one after hostsPerHandle
// hosts. No transfer changes threads; abandoning one takes libcurl's next
// progress call, within about a second. Before its kept connection is
// reused, the worker looks at it: bytes that came on it unasked (a body a
// server sent after its answer to a HEAD) would be read as the next answer,
// so the next transfer takes a new connection instead, and the old one is
// closed as the one too many.
class OwnConnections : public TransferPool {
 public:
  explicit OwnConnections(size_t hostsPerHandle) : hostsPerHandle_(hostsPerHandle) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }

  int Perform(void* easy, const std::string& url) override {
    Transfer transfer;
    transfer.easy = static_cast<CURL*>(easy);
    if (abandoned_) return CURLE_ABORTED_BY_CALLBACK;
    thread_local WorkerHandle worker;
    CURLM* multi = worker.For(ConnectionKey(url), hostsPerHandle_);
    if (worker.KeptConnectionSpoilt()) curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
    transfer.opened = worker.KeptSocket();
    curl_easy_setopt(transfer.easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(transfer.easy, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(transfer.easy, CURLOPT_CLOSESOCKETFUNCTION, &WorkerHandle::CloseSocket);
    curl_easy_setopt(transfer.easy, CURLOPT_CLOSESOCKETDATA, &worker);
    curl_easy_setopt(transfer.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFODATA, this);
    const CURLcode result = multi == nullptr ? CURLE_OUT_OF_MEMORY : Run(multi, transfer.easy);
    lastOutOfDescriptors = lastOutOfDescriptors || transfer.outOfDescriptors;
    return result;
  }

  void Abandon() override { abandoned_ = true; }

  bool ChecksIdleConnections() const override { return true; }

 private:
  // A worker's multi handle, replaced once it has seen hostsPerHandle hosts.
  class WorkerHandle {
   public:
    WorkerHandle() = default;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle() {
      if (multi_ != nullptr) curl_multi_cleanup(multi_);
    }

    // The worker's handle for a transfer to `host`.
    CURLM* For(const std::string& host, size_t hostsPerHandle) {
      if (multi_ != nullptr && hosts_.Note(host, hostsPerHandle)) {
        curl_multi_cleanup(std::exchange(multi_, nullptr));
        hosts_.Clear();
        kept_ = CURL_SOCKET_BAD;
      }
      if (multi_ == nullptr) {
        hosts_.Note(host, hostsPerHandle);
        multi_ = curl_multi_init();
        if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1L);
      }
      return multi_;
    }

    // The socket of the connection the handle keeps: the last one opened
    // for a transfer of this worker, until it is closed. The handle keeps
    // one connection, so a socket opened replaces the one kept before.
    curl_socket_t* KeptSocket() { return &kept_; }
    static int CloseSocket(void* self, curl_socket_t socket) {
      auto& worker = *static_cast<WorkerHandle*>(self);
      if (worker.kept_ == socket) worker.kept_ = CURL_SOCKET_BAD;
      return close(socket);
    }

    // Whether something came on the kept connection since its last answer
    // (bytes, or the server's close).
    bool KeptConnectionSpoilt() const {
      if (kept_ == CURL_SOCKET_BAD) return false;
      pollfd waiting{kept_, POLLIN, 0};
      return poll(&waiting, 1, 0) > 0 && (waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

   private:
    CURLM* multi_ = nullptr;
    HostCount hosts_;
    curl_socket_t kept_ = CURL_SOCKET_BAD;
  };

  // Runs one transfer on `multi` until it has ended, as curl_easy_perform would.
  static CURLcode Run(CURLM* multi, CURL* easy) {
    if (const CURLMcode code = curl_multi_add_handle(multi, easy); code != CURLM_OK)
      return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    // Nothing running and no result would mean libcurl gave up on it.
    CURLcode result = CURLE_FAILED_INIT;
    for (int running = 1; running > 0;) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          running = 0;
        }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
  }

  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<OwnConnections*>(self)->abandoned_ ? 1 : 0;
  }

  const size_t hostsPerHandle_;
  std::atomic<bool> abandoned_{false};
};

}  // namespace

std::unique_ptr<TransferPool> MakeTransferPool(int jobs, int perHost, size_t hostsPerHandle) {
  const long spare = DescriptorsToSpare();
  // Handing each transfer to a shared driver costs a thread switch; it is
  // only worth it where the per-host limit needs it, or where the workers'
  // own handles would hold more descriptors than the limit leaves.
  if (jobs <= perHost && (spare < 0 || jobs * kOwnWorkerDescriptors <= spare))
    return std::make_unique<OwnConnections>(hostsPerHandle);
  return std::make_unique<CurlMultiPool>(jobs, perHost, spare, hostsPerHandle);
}

bool TakeOutOfDescriptors() { return std::exchange(lastOutOfDescriptors, false); }

std::string OutOfDescriptorsReason() {
  rlimit limit{};
  std::string reason = "no file descriptor left for a connection (" + std::string(std::strerror(EMFILE));
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reason += "; ulimit -n is " + std::to_string(limit.rlim_cur);
  return reason + ")";
}

}  // namespace lichuan
