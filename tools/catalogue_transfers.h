#pragma once
// The connections of a catalogue run, shared by all its workers: one thread
// drives every transfer through libcurl's multi interface, which keeps one
// cache of connections for them all. At most `perHost` connections are open
// to one host and at most `jobs` are in use; beyond those in use at most
// kIdleConnections are kept for reuse, the oldest closed first. So the
// threads and descriptors of a run depend on -j, never on how many hosts
// the catalogue names. Under a descriptor limit (ulimit -n) too low for
// that, fewer connections are used and transfers wait for one.

#include <memory>
#include <string>

namespace lichuan {

inline constexpr int kIdleConnections = 16;

class TransferPool {
 public:
  virtual ~TransferPool() = default;
  // FetchOptions::perform: runs the prepared transfer on the pool's thread
  // and returns its CURLcode once it has ended.
  virtual int Perform(void* transfer) = 0;
  // Ends every transfer in flight, and every later one, at once.
  virtual void Abandon() = 0;
};

// Null where page fetches are not made with libcurl (Windows).
std::unique_ptr<TransferPool> MakeTransferPool(int jobs, int perHost);

// Whether a transfer this thread performed through a pool since the last
// call failed because the process had no file descriptor left for its
// socket (which libcurl reports as no more than "Couldn't connect").
bool TakeOutOfDescriptors();

// Says so, with the process's limit: "no file descriptor left for a
// connection (Too many open files; ulimit -n is 64)".
std::string OutOfDescriptorsReason();

}  // namespace lichuan
