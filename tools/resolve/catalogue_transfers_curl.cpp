#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "tools/resolve/catalogue_transfers.h"

namespace lichuan {
namespace {

thread_local bool lastOutOfDescriptors = false;

struct Transfer {
  CURL* easy = nullptr;
  CURLcode result = CURLE_OK;
  bool outOfDescriptors = false;
  bool done = false;
  std::condition_variable finished;
};

// libcurl's own socket call, noting a process out of descriptors, which
// libcurl would report as no more than "Couldn't connect to server".
curl_socket_t OpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0 && (errno == EMFILE || errno == ENFILE))
    static_cast<Transfer*>(data)->outOfDescriptors = true;
  return socket < 0 ? CURL_SOCKET_BAD : socket;
}

// Descriptors the process may still open, keeping a few for files and
// libcurl's own needs; -1 when there is no limit to speak of.
long DescriptorsToSpare() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  std::error_code error;
  long open = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++open;
  if (error) open = 16;
  constexpr long kKept = 8;  // page files, the index, a name look-up's socket pair
  return static_cast<long>(limit.rlim_cur) - open - kKept;
}

// The multi handle is driven by the workers themselves, one at a time: the
// worker that finds no one driving drives every transfer until its own has
// ended, then wakes a waiting worker to take over. One worker alone never
// hands its transfer to another thread; with many, a transfer costs one
// wake-up of the worker it belongs to.
class CurlMultiPool : public TransferPool {
 public:
  CurlMultiPool(int jobs, int perHost) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // Under a low descriptor limit, transfers wait for a connection rather
    // than fail for want of a socket.
    const long spare = DescriptorsToSpare();
    const long inUse = spare < 0 ? jobs : std::clamp<long>(spare, 1, jobs);
    const long idle = spare < 0 ? kIdleConnections : std::clamp<long>(spare - inUse, 0, kIdleConnections);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(perHost));
    // No more than one transfer per worker is ever in flight: the total is
    // those and the idle ones kept; beyond it the oldest idle one is closed.
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, inUse + idle);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, inUse + idle);
  }

  ~CurlMultiPool() override { curl_multi_cleanup(multi_); }

  int Perform(void* easy) override {
    Transfer transfer;
    transfer.easy = static_cast<CURL*>(easy);
    std::unique_lock lock(mutex_);
    if (abandoned_) return CURLE_ABORTED_BY_CALLBACK;
    submitted_.push_back(&transfer);
    waiting_.insert(&transfer);
    if (driving_) {
      lock.unlock();
      curl_multi_wakeup(multi_);  // the driver takes the new transfer on
      lock.lock();
    }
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
    {
      std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // With mutex_ held.
  void Complete(Transfer* transfer, CURLcode result) {
    transfer->result = result;
    transfer->done = true;
    waiting_.erase(transfer);
    transfer->finished.notify_one();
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
          for (Transfer* transfer : running_) {
            curl_multi_remove_handle(multi_, transfer->easy);
            Complete(transfer, CURLE_ABORTED_BY_CALLBACK);
          }
          for (Transfer* transfer : added) Complete(transfer, CURLE_ABORTED_BY_CALLBACK);
          running_.clear();
          return;
        }
      }
      for (Transfer* transfer : added) {
        curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        curl_easy_setopt(transfer->easy, CURLOPT_OPENSOCKETDATA, transfer);
        const CURLMcode code = curl_multi_add_handle(multi_, transfer->easy);
        if (code == CURLM_OK) {
          running_.insert(transfer);
        } else {
          std::lock_guard lock(mutex_);
          Complete(transfer, code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
        }
      }
      int stillRunning = 0;
      curl_multi_perform(multi_, &stillRunning);
      int queued = 0;
      bool ownDone = false;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_, message->easy_handle);
        running_.erase(transfer);
        ownDone = ownDone || transfer == &own;
        std::lock_guard lock(mutex_);
        Complete(transfer, result);
      }
      if (ownDone) return;
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_ = nullptr;
  std::unordered_set<Transfer*> running_;  // in the multi handle; the driver's alone
  std::mutex mutex_;
  std::deque<Transfer*> submitted_;        // waiting to be added by the driver
  std::unordered_set<Transfer*> waiting_;  // not ended, their workers waiting
  bool driving_ = false;
  bool abandoned_ = false;
};

// While there are no more workers than connections allowed to a host, no
// host can see more connections than there are workers: each worker runs its
// transfers itself on its own handle, which keeps one connection, the last
// one used. No transfer changes threads; abandoning one takes libcurl's next
// progress call, within about a second.
class OwnConnections : public TransferPool {
 public:
  OwnConnections() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  int Perform(void* easy) override {
    Transfer transfer;
    transfer.easy = static_cast<CURL*>(easy);
    if (abandoned_) return CURLE_ABORTED_BY_CALLBACK;
    curl_easy_setopt(transfer.easy, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(transfer.easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(transfer.easy, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(transfer.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(transfer.easy, CURLOPT_XFERINFODATA, this);
    const CURLcode result = curl_easy_perform(transfer.easy);
    lastOutOfDescriptors = lastOutOfDescriptors || transfer.outOfDescriptors;
    return result;
  }

  void Abandon() override { abandoned_ = true; }

 private:
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<OwnConnections*>(self)->abandoned_ ? 1 : 0;
  }

  std::atomic<bool> abandoned_{false};
};

}  // namespace

std::unique_ptr<TransferPool> MakeTransferPool(int jobs, int perHost) {
  // Handing each transfer to a shared driver costs a thread switch; it is
  // only worth it where the per-host limit needs it.
  if (jobs <= perHost) return std::make_unique<OwnConnections>();
  return std::make_unique<CurlMultiPool>(jobs, perHost);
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
