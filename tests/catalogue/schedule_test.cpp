// Which address starts next under the per-host limit, and what counts as
// one host.
#include "catalogue/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lichuan {
namespace {

TEST(HostSchedule, StartsTheEarliestAddressWhoseHostHasRoom) {
  HostSchedule schedule(2);
  for (size_t number = 1; number <= 6; ++number) schedule.Add(number, number <= 4 ? "slow" : "quick");
  std::vector<size_t> started;
  for (auto next = schedule.Start(); next; next = schedule.Start()) started.push_back(next->number);
  // Two of the slow host's, then the quick host's past the other two.
  EXPECT_EQ(started, (std::vector<size_t>{1, 2, 5, 6}));
  EXPECT_EQ(schedule.Waiting(), 2u);
  schedule.Finish("quick");
  EXPECT_FALSE(schedule.Start()) << "the quick host has room, but nothing waiting";
  schedule.Finish("slow");
  const auto next = schedule.Start();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 3u);
  EXPECT_EQ(next->host, "slow");
}

// One host, one key, however the address spells it: the per-host limit and
// the rate count each host once, as its connections are shared.
TEST(HostKey, OneKeyPerHostAsConnectionsShareThem) {
  struct Case {
    const char* address;  // CP936
    const char* key;
  } const cases[] = {
      {"http://127.0.0.1", "http://127.0.0.1:80"},
      {"http://127.0.0.1:80/a", "http://127.0.0.1:80"},
      {"http://127.0.0.1:080/a", "http://127.0.0.1:80"},
      {"http://u@127.0.0.1/a", "http://127.0.0.1:80"},
      {"http://u:p@q@127.0.0.1:80/a", "http://127.0.0.1:80"},
      {"HTTP://WWW.Example.COM/a", "http://www.example.com:80"},
      {"http://h.example?q=1", "http://h.example:80"},
      {"http://h.example#top", "http://h.example:80"},
      {"http://h.example\\soft\\1.html", "http://h.example:80"},
      {"http://h.example:8080/a", "http://h.example:8080"},
      {"https://h.example/a", "https://h.example:443"},
      {"https://h.example:443/a", "https://h.example:443"},
      {"http://h.example:443/a", "http://h.example:443"},
      {"http://[::1]/a", "http://[::1]:80"},
      {"http://[::1]:81/a", "http://[::1]:81"},
      {"http://\xd6\xd0\xce\xc4.example/a", "http://xn--fiq228c.example:80"},
      {"http://xn--fiq228c.example/b", "http://xn--fiq228c.example:80"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostKey(c.address), c.key) << c.address;
}

}  // namespace
}  // namespace lichuan
