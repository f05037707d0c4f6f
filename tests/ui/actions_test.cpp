// The button's logic against a fake platform that records every call in
// order, and a fake resolver that hands out canned results: the button alone,
// without the resolver it calls.
#include "ui/actions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "web/download_address.h"

namespace lichuan::ui {
namespace {

class FakePlatform : public ActionPlatform {
 public:
  std::optional<Text> ReadBox(Box box) override {
    calls.push_back(box == Box::PageAddress ? "read 1" : "read 2");
    if (box == Box::PageAddress && unholdable) return std::nullopt;
    return boxes[box];
  }
  void WriteBox(Box box, const Text& text) override {
    calls.push_back(std::string(box == Box::PageAddress ? "write 1 " : "write 2 ") + text);
    boxes[box] = text;
  }
  void ShowNotice(std::string_view message) override { calls.push_back("notice " + std::string(message)); }
  void OpenWithShell(const Text& target) override { calls.push_back("shell " + target); }
  void OpenUrl(const Text& address) override { calls.push_back("url " + address); }
  void Pause(std::chrono::milliseconds duration) override {
    calls.push_back("pause " + std::to_string(duration.count()));
  }

  std::map<Box, Text> boxes;
  bool unholdable = false;  // the address box holds a character the code page cannot hold
  std::vector<std::string> calls;
};

// Hands out `results` in turn (the last one again once they run out) and
// records the addresses it was asked for.
struct CannedResolver {
  std::vector<Text> results;
  std::vector<Text> asked;

  Resolver AsResolver() {
    return [this](const Text& address) {
      asked.push_back(address);
      return results[std::min(asked.size() - 1, results.size() - 1)];
    };
  }
};

constexpr std::string_view kPage = "http://h.example/down_1.html";
constexpr std::string_view kFile = "http://files.example/a.zip";

class ActionsTest : public ::testing::Test {
 protected:
  void Click(std::vector<Text> results) {
    resolver.results = std::move(results);
    OnStartDownloadClicked(platform, resolver.AsResolver());
  }
  FakePlatform platform;
  CannedResolver resolver;
};

// One click, from the address box to the launches: what the platform is
// asked, in order, for each pair of results the resolver hands out. Which
// addresses are refused is download_address_test's table; here one refused
// address shows that the button asks before it launches.
TEST_F(ActionsTest, EachClickAsksThePlatformInOrder) {
  const std::string file(kFile);
  const Text crafted = "http://files.example/a b\".zip\" --run=calc <x>`{y}";
  const std::string encoded = "http://files.example/a%20b%22.zip%22%20--run=calc%20%3Cx%3E%60%7By%7D";
  const std::vector<std::string> notice{"read 1", "notice 解析异常！"};
  struct Case {
    const char* what;
    std::vector<Text> results;  // the first and second resolution's
    std::vector<std::string> calls;
    size_t resolutions;
    bool unholdable = false;  // the address box holds a character CP936 cannot hold
  };
  const Case cases[] = {
      {"resolves twice and launches twice with the pause between",
       {Text(kFile)},
       {"read 1", "read 1", "write 2 " + file, "shell " + file, "pause 1500", "read 2", "url " + file},
       2},
      {"nothing resolved", {""}, notice, 1},
      {"a local file", {"file:///etc/passwd"}, notice, 1},
      {"an address CP936 cannot hold is never resolved", {Text(kFile)}, notice, 0, true},
      {"the second resolution failed",
       {Text(kFile), ""},
       {"read 1", "read 1", "write 2 ", "shell " + file, "pause 1500", "read 2"},
       2},
      {"the second result is hostile",
       {Text(kFile), "\\\\evil\\share\\x.exe"},
       {"read 1", "read 1", "write 2 \\\\evil\\share\\x.exe", "shell " + file, "pause 1500", "read 2"},
       2},
      {"launches carry command-line characters encoded",
       {crafted},
       {"read 1", "read 1", "write 2 " + crafted, "shell " + encoded, "pause 1500", "read 2",
        "url " + encoded},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform = FakePlatform{};
    resolver.asked.clear();
    platform.boxes[Box::PageAddress] = Text(kPage);
    platform.boxes[Box::SecondResult] = "kept";
    platform.unholdable = c.unholdable;
    Click(c.results);
    EXPECT_EQ(platform.calls, c.calls);
    EXPECT_EQ(resolver.asked, std::vector<Text>(c.resolutions, Text(kPage)));
    if (c.calls.size() == notice.size()) {
      EXPECT_EQ(platform.boxes[Box::SecondResult], "kept");
    }
  }
}

// What browsers drop from a typed address is dropped before it is resolved:
// spaces and C0 control characters around it, never any inside it.
TEST_F(ActionsTest, SpacesAndControlsAroundTheAddressAreDropped) {
  struct Case {
    Text typed, resolved;
  };
  const Case cases[] = {
      {" http://h.example/down_1.html", "http://h.example/down_1.html"},
      {"http://h.example/down_1.html ", "http://h.example/down_1.html"},
      {"\t\r\n http://h.example/a b.html\x1f\r\n", "http://h.example/a b.html"},
      {"\x01http://h.example/\xD6\xD0 \x7f", "http://h.example/\xD6\xD0 \x7f"},  // DEL is no C0 control
      {" \t ", ""},
  };
  for (const Case& c : cases) {
    resolver.asked.clear();
    platform.boxes[Box::PageAddress] = c.typed;
    Click({Text(kFile)});
    EXPECT_EQ(resolver.asked, (std::vector<Text>{c.resolved, c.resolved})) << c.typed;
    EXPECT_EQ(platform.boxes[Box::PageAddress], c.typed) << "the box keeps what was typed";
  }
}

// A walk that failed for a reason the markers explain fetches the table;
// a newer table accepted, the walk goes again once and the download starts
// with no notice. The resolver hands out its results in turn.
TEST_F(ActionsTest, AFailureTheMarkersExplainFetchesTheTableAndWalksAgainOnce) {
  const std::string file(kFile);
  const std::vector<std::string> launched{"read 1",        "read 1",     "read 1", "write 2 " + file,
                                          "shell " + file, "pause 1500", "read 2", "url " + file};
  struct Case {
    const char* what;
    std::vector<Resolution> results;
    bool accepted;  // what the fetch of the table gives
    int fetches;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"a marker missing, a newer table: walks again and launches",
       {{"", true}, {Text(kFile)}},
       true,
       1,
       launched},
      {"a marker missing, no newer table: the notice",
       {{"", true}},
       false,
       1,
       {"read 1", "notice 解析异常！"}},
      {"still failing with the newer table: the notice, no second fetch",
       {{"", true}, {"", true}},
       true,
       1,
       {"read 1", "read 1", "notice 解析异常！"}},
      {"a failure the markers do not explain: no fetch",
       {{"", false}},
       true,
       0,
       {"read 1", "notice 解析异常！"}},
      {"resolved at once: no fetch",
       {{Text(kFile)}},
       true,
       0,
       {"read 1", "read 1", "write 2 " + file, "shell " + file, "pause 1500", "read 2", "url " + file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform = FakePlatform{};
    platform.boxes[Box::PageAddress] = Text(kPage);
    size_t asked = 0;
    int fetches = 0;
    OnStartDownloadClicked(
        platform,
        [&](const Text&) {
          ++asked;
          return c.results[std::min(asked - 1, c.results.size() - 1)];
        },
        [&] {
          ++fetches;
          return c.accepted;
        });
    EXPECT_EQ(platform.calls, c.calls);
    EXPECT_EQ(fetches, c.fetches);
  }
}

}  // namespace
}  // namespace lichuan::ui
