#pragma once
// What several of the catalogue's tests share: waiting for a condition
// without a deadline a busy machine could miss, a page holding one marked
// link, and a pipe to feed an input reader line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "catalogue/input.h"
#include "demo/marked_link.h"

namespace lichuan::test_support {

// Polls `condition` until it holds or `limit` passes; whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A page of nothing but hop `hop`'s marked link.
inline std::string MarkedPage(int hop, const std::string& link) {
  return "<html>" + demo::Marked(hop, link) + "</html>";
}

// A pipe whose write end the test holds.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (const int end : ends)
      if (end >= 0) close(end);
  }
  void Write(std::string_view bytes) {
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriteEnd() {
    close(ends[1]);
    ends[1] = -1;
  }
};

inline std::unique_ptr<InputStream> ReadEnd(Pipe& pipe) {
  const std::string path = "/dev/fd/" + std::to_string(pipe.ends[0]);
  std::string problem;
  auto input = OpenInputFile(path, problem);
  EXPECT_TRUE(input) << problem;
  return input;
}

}  // namespace lichuan::test_support
