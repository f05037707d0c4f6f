#include "ui/actions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "web/download_address.h"
#include "web/download_link_resolver.h"

namespace lichuan::ui {
namespace {

// Records every call the button's logic makes, in order.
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

// A canned site whose third page hands out `finalLinks` in turn, counting fetches.
struct CannedChain {
  std::vector<Text> finalLinks;
  int fetches = 0;
  size_t resolutions = 0;

  Resolver AsResolver() {
    return [this](const Text& address) {
      const Text finalLink = finalLinks[std::min(resolutions++, finalLinks.size() - 1)];
      return ResolveDownloadLink(address, [this, finalLink](const Text& page) {
        ++fetches;
        const auto marked = [](int hop, std::string_view link) {
          return ConcatText({kHopMarkers[hop].start, link, kHopMarkers[hop].end});
        };
        if (page == "http://h.example/down_1.html") return FetchOutcome{marked(0, "/soft/1.html"), ""};
        if (page == "http://h.example/soft/1.html") return FetchOutcome{marked(1, "/dl/1.html"), ""};
        if (page == "http://h.example/dl/1.html") return FetchOutcome{marked(2, finalLink), ""};
        return FetchOutcome{"", "unreachable"};
      });
    };
  }
};

class ActionsTest : public ::testing::Test {
 protected:
  void Click(std::vector<Text> finalLinks) {
    chain.finalLinks = std::move(finalLinks);
    OnStartDownloadClicked(platform, chain.AsResolver());
  }
  FakePlatform platform;
  CannedChain chain;
};

TEST_F(ActionsTest, ResolvesTwiceAndLaunchesTwiceWithThePauseBetween) {
  platform.boxes[Box::PageAddress] = "http://h.example/down_1.html";
  Click({"http://files.example/a.zip"});
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{"read 1", "read 1", "write 2 http://files.example/a.zip",
                                      "shell http://files.example/a.zip", "pause 1500", "read 2",
                                      "url http://files.example/a.zip"}));
  EXPECT_EQ(chain.fetches, 6);
}

TEST_F(ActionsTest, FailedResolutionShowsTheNoticeAndLaunchesNothing) {
  for (const Text address : {"", "http://h.example/missing.html", "not an address"}) {
    platform.calls.clear();
    platform.boxes[Box::PageAddress] = address;
    platform.boxes[Box::SecondResult] = "kept";
    Click({"http://files.example/a.zip"});
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"read 1", "notice 解析异常！"})) << address;
    EXPECT_EQ(platform.boxes[Box::SecondResult], "kept");
  }
}

TEST_F(ActionsTest, OnlyWebAddressesReachTheShell) {
  struct Case {
    Text address;
    bool launchable;
  };
  const Case cases[] = {
      {"http://files.example/a.zip", true},
      {"HTTPS://files.example/a.zip", true},
      {"Ftp://files.example/a.zip", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"javascript:alert(1)", false},
      {"calc", false},
      {"http:/files.example", false},
      {"http://", false},
      {" http://files.example/a.zip", false},
      {"http://files.example/a.zip\r\ncalc", false},
      {"http://files.example/\ta.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLaunchableAddress(c.address), c.launchable) << c.address;
}

TEST_F(ActionsTest, HostileFirstResultCountsAsAFailure) {
  platform.boxes[Box::PageAddress] = "http://h.example/down_1.html";
  Click({"file:///etc/passwd"});
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"read 1", "notice 解析异常！"}));
  EXPECT_EQ(chain.fetches, 3);
}

TEST_F(ActionsTest, SecondLaunchNeedsAUsableSecondResult) {
  struct Case {
    const char* what;
    Text second;
  };
  const Case cases[] = {{"second resolution failed", ""},
                        {"second result hostile", "\\\\evil\\share\\x.exe"}};
  for (const Case& c : cases) {
    platform.calls.clear();
    chain.resolutions = 0;
    platform.boxes[Box::PageAddress] = "http://h.example/down_1.html";
    Click({"http://files.example/a.zip", c.second});
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"read 1", "read 1", "write 2 " + c.second,
                                        "shell http://files.example/a.zip", "pause 1500", "read 2"}))
        << c.what;
    EXPECT_EQ(platform.boxes[Box::SecondResult], c.second) << c.what;
  }
}

}  // namespace
}  // namespace lichuan::ui
