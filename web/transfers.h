#pragma once
// The connections of a catalogue run. While there are no more workers than
// connections allowed to a host, and the descriptor limit (ulimit -n) leaves
// room for a handle per worker, each worker keeps one connection of its
// own. Otherwise every transfer goes through one libcurl multi handle,
// driven by one worker at a time, with one cache of connections for all: at
// most `perHost` connections to a host (ConnectionKey), and beyond those in
// use at most kIdleConnections kept for reuse, the oldest closed first. So
// the descriptors of a run depend on -j, never on how many hosts the
// catalogue names. Under a descriptor limit too low for that, fewer
// connections are used. A transfer waiting for a connection has not started:
// its time-out runs from when it is handed to libcurl. A handle gives way
// to a fresh one after hostsPerHandle hosts, so that the time a transfer
// costs does not grow with the hosts the run has seen.

#include <cstddef>
#include <memory>
#include <string>

namespace lichuan {

inline constexpr int kIdleConnections = 16;
// Hosts a libcurl handle connects to before a fresh one takes its place.
inline constexpr size_t kHostsPerHandle = 1024;
// Page files --write-pages writes at once; the descriptors are kept for them.
inline constexpr int kPageFilesAtOnce = 4;

class TransferPool {
 public:
  virtual ~TransferPool() = default;
  // FetchOptions::perform: runs the prepared transfer for `url` and returns
  // its CURLcode once it has ended.
  virtual int Perform(void* transfer, const std::string& url) = 0;
  // Ends every transfer in flight, and every later one, at once.
  virtual void Abandon() = 0;
  // Whether Perform looks at a connection before reusing it, and takes a
  // new one where bytes came unasked on it (FetchOptions::checksIdleConnections).
  virtual bool ChecksIdleConnections() const { return false; }
};

// The pool for `jobs` workers and `perHost` connections to a host; null
// where page fetches are not made with libcurl (Windows).
std::unique_ptr<TransferPool> MakeTransferPool(int jobs, int perHost,
                                               size_t hostsPerHandle = kHostsPerHandle);

// Whether a transfer this thread performed through a pool since the last
// call failed because the process had no file descriptor left for its
// socket (which libcurl reports as no more than "Couldn't connect").
bool TakeOutOfDescriptors();

// Says so, with the process's limit: "no file descriptor left for a
// connection (Too many open files; ulimit -n is 64)".
std::string OutOfDescriptorsReason();

}  // namespace lichuan
