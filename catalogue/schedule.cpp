/*
 * Picks which waiting address starts next while capping how many run at once per host. hosts_
 * holds each host's queue of input numbers and its running count. startable_ keys hosts that have
 * room by their earliest waiting number, so Start always takes the lowest number overall. Add,
 * Start and Finish keep startable_, waiting_ and nextInLine_ in step with hosts_.
 */
#include "catalogue/schedule.h"

#include <algorithm>

#include "encoding/cp936_utf8.h"
#include "web/connection_key.h"

namespace lichuan {

std::string HostKey(const Text& address) { return ConnectionKey(Utf8FromCp936(address)); }

void HostSchedule::MarkStartable(const std::string& key, const Host& host) {
  // A host is listed at most once: Add lists it only when its queue was empty, Start only after
  // removing its entry, and Finish only when it had been full.
  if (!host.waiting.empty() && host.running < perHost_) startable_.emplace(host.waiting.front(), &key);
}

size_t HostSchedule::NextInLineOf(const Host& host) const {
  return std::min(host.waiting.size(), static_cast<size_t>(perHost_));
}

void HostSchedule::Add(size_t number, const std::string& host) {
  const auto [entry, added] = hosts_.try_emplace(host);
  Host& h = entry->second;
  // The host's old share is taken off before its queue changes and the new one added after, so
  // nextInLine_ stays the sum of min(waiting, perHost) over hosts.
  nextInLine_ -= NextInLineOf(h);
  h.waiting.push_back(number);
  nextInLine_ += NextInLineOf(h);
  ++waiting_;
  if (h.waiting.size() == 1) MarkStartable(entry->first, h);
}

std::optional<HostSchedule::Started> HostSchedule::Start() {
  if (startable_.empty()) return std::nullopt;
  const auto first = startable_.begin();
  const std::string& key = *first->second;
  startable_.erase(first);
  Host& h = hosts_.at(key);
  Started started{h.waiting.front(), key};
  nextInLine_ -= NextInLineOf(h);
  h.waiting.pop_front();
  nextInLine_ += NextInLineOf(h);
  --waiting_;
  ++h.running;
  MarkStartable(key, h);
  return started;
}

void HostSchedule::Finish(const std::string& host) {
  const auto entry = hosts_.find(host);
  if (entry == hosts_.end()) return;
  Host& h = entry->second;
  const bool wasFull = h.running-- >= perHost_;
  if (h.running == 0 && h.waiting.empty()) {
    hosts_.erase(entry);
    return;
  }
  if (wasFull) MarkStartable(entry->first, h);
}

}  // namespace lichuan
