#pragma once
// Which address a free worker starts next: the earliest one read whose host
// has fewer than `perHost` resolutions in flight. A host at its limit (one
// that never answers, say) keeps its own addresses waiting, never a worker
// from the others' addresses further on.

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "text/text_operations.h"

namespace lichuan {

// The host an address counts against, as connections to it are shared:
// ConnectionKey (web/connection_key.h) of the address, "http://host:80".
std::string HostKey(const Text& address);

class HostSchedule {
 public:
  explicit HostSchedule(int perHost) : perHost_(perHost) {}

  // An address read, numbered in input order, waiting to start.
  void Add(size_t number, const std::string& host);

  struct Started {
    size_t number;
    std::string host;
  };
  // The earliest waiting address whose host has room, now counted as in
  // flight; nullopt when every waiting address's host is at its limit.
  std::optional<Started> Start();

  // An address of `host` is no longer in flight.
  void Finish(const std::string& host);

  size_t Waiting() const { return waiting_; }
  // How many of those are next in line at their host: of each host, up to
  // `perHost`, the most it ever runs at once. A host's others wait for
  // those, however many they are.
  size_t NextInLine() const { return nextInLine_; }

 private:
  struct Host {
    std::deque<size_t> waiting;
    int running = 0;
  };
  void MarkStartable(const std::string& key, const Host& host);
  // What `host` adds to NextInLine().
  size_t NextInLineOf(const Host& host) const;

  const int perHost_;
  std::unordered_map<std::string, Host> hosts_;
  // Hosts with room and an address waiting, by their earliest address.
  std::map<size_t, const std::string*> startable_;
  size_t waiting_ = 0;
  size_t nextInLine_ = 0;
};

}  // namespace lichuan
