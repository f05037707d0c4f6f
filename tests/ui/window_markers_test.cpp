// The window's fetches of the marker table: when they are made, how often,
// and that LICHUAN_MARKER_UPDATES=0 sends nothing; the walk saying when the
// markers explain its failure.
#include "ui/window_markers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/raw_http_server.h"
#include "tests/support/signing_keys.h"
#include "web/markers_state.h"

namespace lichuan::ui {
namespace {

using test_support::RawHttpServer;
using test_support::Response;
using test_support::SigningKeys;

constexpr const char* kSite = "www.lichuan.example";

class WindowMarkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    publicKey_ = keys_.Make("maintainer");
    ASSERT_FALSE(publicKey_.empty());
    table_ = "version\t9\nexpires\t2099-01-01T00:00:00Z\nsite\t" + std::string(kSite) +
             "\n1\tA\"\t\"\n2\tB\"\t\"\n3\tC\"\t\"\n";
    signature_ = keys_.Sign("maintainer", table_);
    state_ = keys_.Path("state/lichuan");
    unsetenv("LICHUAN_MARKER_UPDATES");
  }
  void TearDown() override { unsetenv("LICHUAN_MARKER_UPDATES"); }

  MarkersChannel Channel() const { return {server_.Url("/t.txt"), publicKey_, kSite}; }
  size_t TableRequests() const {
    size_t count = 0;
    for (const std::string& head : server_.RequestHeads()) count += head.starts_with("GET /t.txt ");
    return count;
  }

  SigningKeys keys_;
  std::string publicKey_, table_, signature_, state_;
  RawHttpServer server_{[this](int socket, const std::string& head) {
    const bool sig = head.starts_with("GET /t.txt.sig ");
    test_support::SendAll(socket, Response("200 OK", "", sig ? signature_ : table_));
  }};
};

TEST_F(WindowMarkersTest, FetchesAtMostOnceInTenMinutesAndOnceADay) {
  WindowMarkers markers(Channel(), state_);
  EXPECT_TRUE(markers.DailyFetchDue());
  EXPECT_TRUE(markers.Fetch({}));
  EXPECT_EQ(markers.InUse().fields.version, 9);
  EXPECT_FALSE(markers.DailyFetchDue());
  EXPECT_FALSE(markers.Fetch({})) << "a second fetch within 10 minutes";
  EXPECT_EQ(TableRequests(), 1u);
  // Another start of the window keeps the same rhythm, and the table.
  WindowMarkers again(Channel(), state_);
  EXPECT_EQ(again.InUse().fields.version, 9);
  EXPECT_FALSE(again.DailyFetchDue());
  EXPECT_FALSE(again.Fetch({}));
  EXPECT_EQ(TableRequests(), 1u);
  // Ten minutes on, a fetch is allowed again; a day on, the daily one is due.
  std::string problem;
  const auto setLast = [&](long long secondsAgo) {
    ASSERT_TRUE(
        WriteStateFile(state_, kLastFetchName, std::to_string(std::time(nullptr) - secondsAgo), problem));
  };
  setLast(11 * 60);
  EXPECT_FALSE(again.DailyFetchDue());
  EXPECT_FALSE(again.Fetch({})) << "the kept table served again is nothing new";
  EXPECT_EQ(TableRequests(), 2u);
  setLast(25 * 3600);
  EXPECT_TRUE(WindowMarkers(Channel(), state_).DailyFetchDue());
}

TEST_F(WindowMarkersTest, UpdatesTurnedOffOrNoChannelSendNothing) {
  setenv("LICHUAN_MARKER_UPDATES", "0", 1);
  WindowMarkers off(Channel(), state_);
  EXPECT_FALSE(off.Enabled());
  EXPECT_FALSE(off.DailyFetchDue());
  EXPECT_FALSE(off.Fetch({}));
  unsetenv("LICHUAN_MARKER_UPDATES");
  WindowMarkers none({"", publicKey_, kSite}, state_);
  EXPECT_FALSE(none.Enabled());
  EXPECT_FALSE(none.Fetch({}));
  EXPECT_TRUE(server_.RequestHeads().empty());
}

// Only a page that came and lacks a marker makes the window fetch a table.
TEST_F(WindowMarkersTest, TheWalkSaysWhenTheMarkersExplainItsFailure) {
  WindowMarkers markers({}, state_);
  RawHttpServer site([](int socket, const std::string& head) {
    test_support::SendAll(socket,
                          Response("200 OK", "", head.starts_with("GET /gone") ? "" : "no markers here"));
  });
  const Resolution missing = markers.Resolve(Text(site.Url("/page")), {});
  EXPECT_TRUE(missing.link.empty());
  EXPECT_TRUE(missing.markersExplain);
  // The markers matching in the wrong place: what they cut is no link, and
  // the walk ends there, nothing fetched after it.
  const std::string wrongPlace = std::string(kHopMarkers[0].start) + "<b>not a link</b>" +
                                 std::string(kHopMarkers[0].end) + "/soft/1.html" +
                                 std::string(kHopMarkers[0].end);
  RawHttpServer shifted([&](int socket, const std::string&) {
    test_support::SendAll(socket, Response("200 OK", "", wrongPlace));
  });
  const Resolution wrong = markers.Resolve(Text(shifted.Url("/page")), {});
  EXPECT_TRUE(wrong.link.empty());
  EXPECT_TRUE(wrong.markersExplain);
  EXPECT_EQ(shifted.RequestHeads().size(), 1u) << "hop 2 is not fetched";
  const Resolution down =
      markers.Resolve(Text("http://127.0.0.1:" + std::to_string(test_support::ClosedPort()) + "/p"), {});
  EXPECT_FALSE(down.markersExplain) << "no page came";
}

}  // namespace
}  // namespace lichuan::ui
