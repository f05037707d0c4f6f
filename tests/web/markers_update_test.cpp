// Signed marker tables from a loopback server: each table served that must
// be refused is refused with its reason, and the table in use stays.
#include "web/markers_update.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "tests/support/raw_http_server.h"
#include "tests/support/signing_keys.h"
#include "web/markers_state.h"

namespace lichuan {
namespace {

using test_support::RawHttpServer;
using test_support::Response;
using test_support::SendAll;
using test_support::SigningKeys;

// The site the channel expects. Table uses it by default, so a table matches unless a case names
// another site.
constexpr const char* kSite = "www.lichuan.example";
// Far enough ahead that default tables never count as expired in these tests.
constexpr const char* kFuture = "2099-01-01T00:00:00Z";

// A table as a maintainer publishes it; `hop2` its second hop's start marker.
std::string Table(int version, const std::string& expires = kFuture, const std::string& site = kSite,
                  const std::string& hop2 = "<li class=\"dz_fast\"><a href=\"") {
  // The published text is version, expires and site lines, then three hop lines, and hop 3's end
  // marker ends in an escaped \r. Changing hop2 at the same version changes the bytes, and so the
  // signature, while the version stays the same.
  return "version\t" + std::to_string(version) + "\nexpires\t" + expires + "\nsite\t" + site +
         "\n1\ta\tb\n2\t" + hop2 + "\t\" id=\"downfile\"\n3\tdelayURL(\"\t\");\\r\n";
}

// Serves what the test puts at each path, a 404 elsewhere; a path may have
// a handler of its own that misbehaves.
class TableServer {
 public:
  // Every request reaches this one callback. It takes the path from the request line and runs the
  // handler registered for that path, or answers 404.
  TableServer()
      : server_([this](int socket, const std::string& head) {
          // For "GET /hop_markers.txt HTTP/1.1", from is 4 and the path runs to the next space, 16
          // bytes: "/hop_markers.txt".
          const size_t from = head.find(' ') + 1;
          const std::string path = head.substr(from, head.find(' ', from) - from);
          RawHttpServer::Handler handler;
          {
            // The handler is copied under the lock and run after the lock is released. A slow
            // handler, such as the one that sends a byte at a time, then never blocks Handle on
            // the test thread. A handler replaced during a request still runs to its end.
            std::lock_guard lock(mutex_);
            if (const auto found = handlers_.find(path); found != handlers_.end()) handler = found->second;
          }
          if (handler)
            handler(socket, head);
          else
            SendAll(socket, Response("404 Not Found", "", "not here"));
        }) {}

  // Registers a fixed 200 answer. A later Serve or Handle for the same path replaces it.
  void Serve(const std::string& path, std::string body, std::string headers = "") {
    Handle(path, test_support::Answers(Response("200 OK", headers, body)));
  }
  void Handle(const std::string& path, RawHttpServer::Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<std::string> Requests() const { return server_.RequestHeads(); }

 private:
  // Guards handlers_, which server threads read while the test thread writes it.
  std::mutex mutex_;
  std::map<std::string, RawHttpServer::Handler> handlers_;
  // Declared last, so it is built after, and destroyed before, the mutex and map its callback
  // reaches.
  RawHttpServer server_;
};

class MarkersUpdateTest : public ::testing::Test {
 protected:
  // Key pairs are made once and shared by the whole suite. "maintainer" gives the public key the
  // channel holds, and "other" signs what must not verify.
  static void SetUpTestSuite() {
    keys_ = new SigningKeys;
    publicKey_ = keys_->Make("maintainer");
    keys_->Make("other");
  }
  static void TearDownTestSuite() { delete keys_; }

  // Each test gets a fresh temporary root, so no kept table or highest version carries over
  // between tests. The state directory is a path below the root that does not exist yet, and the
  // update creates it; the first test checks its mode is 0700.
  void SetUp() override {
    // An empty public key means key generation failed, and every later check would then fail for
    // that reason alone.
    ASSERT_FALSE(publicKey_.empty()) << "openssl could not make a key pair";
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/lichuan-state-XXXXXX";
    root_ = mkdtemp(pattern);
    state_ = root_ + "/state/lichuan";
    // The channel holds the table's URL on the loopback server, the public key and the expected
    // site. Publish serves the signature at the same path with ".sig" appended.
    channel_ = {server_.Url("/hop_markers.txt"), publicKey_, kSite};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Serves `table` and its signature by `signer`.
  void Publish(const std::string& table, const std::string& signer = "maintainer") {
    server_.Serve("/hop_markers.txt", table);
    server_.Serve("/hop_markers.txt.sig", keys_->Sign(signer, table));
  }

  // Each update starts from what Load reports as in use, as a fresh start of the program would.
  MarkersUpdate Update(std::chrono::milliseconds limit = kMaxMarkersUpdateTime) {
    return UpdateMarkers(channel_, FetchOptions{}, state_, Load(), limit);
  }
  // Loading checks the kept table against the channel again, and uses the current time to judge
  // expiry.
  MarkersInUse Load() { return LoadMarkersInUse(channel_, state_, std::time(nullptr)); }

  // Returns a state file's bytes, read up to 1 MiB. When the file cannot be read it returns
  // "(none: " plus the problem, so a missing file shows plainly in a failed comparison.
  std::string Kept(std::string_view name) {
    std::string problem;
    return ReadStateFile(state_, name, 1 << 20, problem).value_or("(none: " + problem + ")");
  }

  static SigningKeys* keys_;
  static std::string publicKey_;
  TableServer server_;
  std::string root_, state_;
  MarkersChannel channel_;
};

// The key store stays null until SetUpTestSuite makes it, and TearDownTestSuite deletes it.
SigningKeys* MarkersUpdateTest::keys_ = nullptr;
std::string MarkersUpdateTest::publicKey_;

TEST_F(MarkersUpdateTest, AcceptsAndKeepsASignedNewerTable) {
  Publish(Table(5));
  const MarkersUpdate update = Update();
  EXPECT_EQ(update.result, MarkersUpdate::Result::kAccepted) << update.message;
  // The message names the state directory, so the expected text is built from this test's path.
  EXPECT_EQ(update.message, "markers: version 5 accepted, kept in " + state_);
  EXPECT_EQ(Kept(kKeptTableName), Table(5));
  // The highest version accepted is kept in its own file as the number and a newline.
  EXPECT_EQ(Kept(kHighestVersionName), "5\n");
  const MarkersInUse inUse = Load();
  EXPECT_TRUE(inUse.kept) << inUse.note;
  EXPECT_EQ(inUse.table.View()[1].start, "<li class=\"dz_fast\"><a href=\"");
  EXPECT_EQ(DescribeMarkers(inUse), "version 5 (kept), expires 2099-01-01T00:00:00Z");
  struct stat status {};
  ASSERT_EQ(stat(state_.c_str(), &status), 0);
  // Only the permission bits are compared. The directory the update creates must be private to its
  // owner.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Each table served after version 5 was accepted: refused with its reason,
// and version 5 stays in use and kept.
TEST_F(MarkersUpdateTest, RefusesEachBadTableAndKeepsTheOneInUse) {
  // Version 5 is accepted first, so each refusal is checked against a kept table and a floor of 5.
  Publish(Table(5));
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  // good is a valid signature over version 6. It is served beside bad tables so the fault lies
  // only with the table, and it is cut or extended for the DER cases.
  const std::string newer = Table(6), good = keys_->Sign("maintainer", newer);
  // 10 MiB, far past the 64 KiB the update accepts for a table.
  const std::string big(10u << 20, '#');
  // A server that sends the head at once and then a byte every 100 ms.
  const RawHttpServer::Handler dribbles = [](int socket, const std::string&) {
    // The head promises 2000 bytes, but the body comes one byte every 100 ms, 200 seconds in all.
    // It stops early if Pause returns false or a send fails.
    if (!SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n")) return;
    for (int i = 0; i < 2000 && RawHttpServer::Serving()->Pause(100); ++i)
      if (!SendAll(socket, "#")) return;
  };
  const struct {
    const char* what;
    std::string table;
    std::string signature;  // served as is; "-" for none (404)
    RawHttpServer::Handler tableHandler;
    std::string message;
  } cases[] = {
      {"unsigned", newer, "-", {}, "markers update failed: the signature: HTTP status 404"},
      {"signed by another key",
       newer,
       keys_->Sign("other", newer),
       {},
       "markers update refused: the signature does not verify with the built-in key"},
      {"a signature over other bytes",
       newer,
       keys_->Sign("maintainer", Table(7)),
       {},
       "markers update refused: the signature does not verify with the built-in key"},
      {"truncated DER",
       newer,
       good.substr(0, good.size() - 2),
       {},
       "markers update refused: the signature is not one DER ECDSA signature: cut short"},
      {"bytes after the DER",
       newer,
       good + "\n",
       {},
       "markers update refused: the signature is not one DER ECDSA signature: bytes after it"},
      {"the same version",
       Table(5, kFuture, kSite, "<li>"),
       keys_->Sign("maintainer", Table(5, kFuture, kSite, "<li>")),
       {},
       "markers update refused: version 5 is not above 5, accepted before"},
      {"a lower version (rollback)",
       Table(4),
       keys_->Sign("maintainer", Table(4)),
       {},
       "markers update refused: version 4 is not above 5, accepted before"},
      {"expired (freeze)",
       Table(6, "2020-01-01T00:00:00Z"),
       keys_->Sign("maintainer", Table(6, "2020-01-01T00:00:00Z")),
       {},
       "markers update refused: it expired at 2020-01-01T00:00:00Z"},
      {"another site",
       Table(6, kFuture, "www.other.example"),
       keys_->Sign("maintainer", Table(6, kFuture, "www.other.example")),
       {},
       "markers update refused: it is made for the site www.other.example, not www.lichuan.example"},
      {"signed but not parsing",
       "version\t6\n1\ta\n",
       keys_->Sign("maintainer", "version\t6\n1\ta\n"),
       {},
       "markers update refused: it does not parse: line 2: not HOP<TAB>START<TAB>END"},
      {"signed, no expires line",
       "version\t6\nsite\t" + std::string(kSite) + "\n1\ta\tb\n2\ta\tb\n3\ta\tb\n",
       keys_->Sign("maintainer", "version\t6\nsite\t" + std::string(kSite) + "\n1\ta\tb\n2\ta\tb\n3\ta\tb\n"),
       {},
       "markers update refused: it has no expires line"},
      {"10 MB of table", big, good, test_support::Answers(Response("200 OK", "", big)),
       "markers update failed: the table: larger than 64 KiB"},
      {"a server that dribbles past the deadline", newer, good, dribbles,
       "markers update failed: the table: not received whole in time"},
  };
  for (const auto& c : cases) {
    // Both handlers are replaced in each case, so nothing from the previous case is still served.
    if (c.tableHandler)
      server_.Handle("/hop_markers.txt", c.tableHandler);
    else
      server_.Serve("/hop_markers.txt", c.table);
    if (c.signature == "-")
      server_.Handle("/hop_markers.txt.sig", [](int socket, const std::string&) {
        SendAll(socket, Response("404 Not Found", "", ""));
      });
    else
      server_.Serve("/hop_markers.txt.sig", c.signature);
    const auto started = std::chrono::steady_clock::now();
    const MarkersUpdate update = Update();
    // The bound shows the dribbling server was cut off by the update's time limit, not waited out
    // for its 200 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << c.what;
    EXPECT_EQ(update.result, MarkersUpdate::Result::kFailed) << c.what;
    EXPECT_EQ(update.message, c.message) << c.what;
    // After each refusal, the table in use, the kept file and the highest version must all still
    // be version 5's.
    EXPECT_EQ(DescribeMarkers(update.inUse), "version 5 (kept), expires 2099-01-01T00:00:00Z") << c.what;
    EXPECT_EQ(Kept(kKeptTableName), Table(5)) << c.what;
    EXPECT_EQ(Kept(kHighestVersionName), "5\n") << c.what;
    EXPECT_TRUE(Load().kept) << c.what;
  }
}

// With nothing accepted yet, the floor is the built-in table's version.
TEST_F(MarkersUpdateTest, AVersionNotAboveTheBuiltInOneIsRefused) {
  // With nothing kept, the floor is the built-in version, and an equal version is refused: it must
  // be strictly above.
  Publish(Table(kBuiltInMarkersVersion));
  const MarkersUpdate update = Update();
  EXPECT_EQ(update.message, "markers update refused: version " + std::to_string(kBuiltInMarkersVersion) +
                                " is not above " + std::to_string(kBuiltInMarkersVersion) +
                                ", the built-in table's");
  EXPECT_FALSE(Load().kept);
  // A file that was never written reads as "(none: )", an empty problem.
  EXPECT_EQ(Kept(kKeptTableName), "(none: )");
}

// Deleting the kept table opens no way back: the highest version stays.
TEST_F(MarkersUpdateTest, DeletingTheKeptTableAllowsNoRollback) {
  // Removing the kept table leaves the highest-version file at 5, so version 4 is still refused.
  // Later, removing the highest-version file while version 6 is kept still refuses 5. Either file
  // is enough to hold the floor.
  Publish(Table(5));
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  std::filesystem::remove(state_ + "/" + std::string(kKeptTableName));
  EXPECT_FALSE(Load().kept);
  Publish(Table(4));
  EXPECT_EQ(Update().message, "markers update refused: version 4 is not above 5, accepted before");
  // Nor does deleting the highest version while the table is kept.
  Publish(Table(6));
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  std::filesystem::remove(state_ + "/" + std::string(kHighestVersionName));
  Publish(Table(5));
  EXPECT_EQ(Update().message, "markers update refused: version 5 is not above 6, accepted before");
}

// The same table served again is no refusal; with validators kept, the
// server answers 304 and the signature is not asked for.
TEST_F(MarkersUpdateTest, NothingChangedCostsOneSmallAnswer) {
  const std::string table = Table(5);
  Publish(table);
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  // The same bytes as the kept table give kUnchanged, not a same-version refusal.
  MarkersUpdate again = Update();
  EXPECT_EQ(again.result, MarkersUpdate::Result::kUnchanged);
  EXPECT_EQ(again.message, "markers: unchanged (the kept table, served again)");

  // A server that knows its ETag and answers a matching If-None-Match with 304.
  server_.Handle("/hop_markers.txt", [table](int socket, const std::string& head) {
    if (head.find("\r\nIf-None-Match: \"v5\"\r\n") != std::string::npos)
      SendAll(socket, "HTTP/1.1 304 Not Modified\r\nETag: \"v5\"\r\nConnection: close\r\n\r\n");
    else
      SendAll(socket, Response("200 OK", "ETag: \"v5\"\r\n", table));
  });
  EXPECT_EQ(Update().result, MarkersUpdate::Result::kUnchanged);  // learns the ETag
  // Exactly one more request after this point shows that after a 304 the signature is not fetched.
  const size_t before = server_.Requests().size();
  again = Update();
  EXPECT_EQ(again.result, MarkersUpdate::Result::kUnchanged);
  EXPECT_EQ(again.message, "markers: unchanged (the server answered 304 Not Modified)");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), before + 1);
  // The last request must carry the ETag learned from the previous 200.
  EXPECT_NE(requests.back().find("If-None-Match: \"v5\""), std::string::npos);
}

// A kept file is as untrusted as the network: checked again at every start.
TEST_F(MarkersUpdateTest, AKeptTableChangedOnDiskIsNotUsed) {
  Publish(Table(5));
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  const std::string kept = state_ + "/" + std::string(kKeptTableName);
  // Appending a comment changes the kept bytes, so the kept signature no longer verifies.
  std::ofstream(kept, std::ios::app) << "# an edit\n";
  const MarkersInUse inUse = Load();
  EXPECT_FALSE(inUse.kept);
  EXPECT_EQ(inUse.note, "the kept table is not used: the signature does not verify with the built-in key");
  EXPECT_EQ(DescribeMarkers(inUse),
            "version " + std::to_string(kBuiltInMarkersVersion) + " (built-in), no expiry");
}

// A state directory another user could write into is not used, and nothing
// is fetched for it.
TEST_F(MarkersUpdateTest, AStateDirectoryOthersControlIsRefused) {
  // Each case makes the state unsafe in one way, then checks that Load no longer uses the kept
  // table. It then undoes the change and checks that the kept table is used again.
  Publish(Table(5));
  ASSERT_EQ(Update().result, MarkersUpdate::Result::kAccepted);
  const size_t requests = server_.Requests().size();
  const std::string kept = state_ + "/" + std::string(kKeptTableName);
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    std::string problem;
  } cases[] = {
      {"the directory writable by its group", [&] { chmod(state_.c_str(), 0770); },
       [&] { chmod(state_.c_str(), 0700); }, state_ + " may be written by its group"},
      {"the kept table writable by everyone", [&] { chmod(kept.c_str(), 0666); },
       [&] { chmod(kept.c_str(), 0600); }, kept + " may be written by every user"},
      {"the directory a link",
       [&] {
         // The comma operator runs the rename and then the link creation, in that order, within
         // one expression.
         std::filesystem::rename(state_, state_ + ".real"),
             std::filesystem::create_directory_symlink(state_ + ".real", state_);
       },
       [&] { std::filesystem::remove(state_), std::filesystem::rename(state_ + ".real", state_); },
       state_ + " is a link or not a directory"},
  };
  for (const auto& c : cases) {
    c.make();
    const MarkersInUse inUse = Load();
    EXPECT_FALSE(inUse.kept) << c.what;
    EXPECT_EQ(inUse.note, "the kept table is not used: " + c.problem) << c.what;
    // Only problems naming the directory itself are also checked against Update, which must refuse
    // before sending any request.
    if (c.problem.starts_with(state_ + " ")) {
      EXPECT_EQ(Update().message, "markers update refused: " + c.problem) << c.what;
      EXPECT_EQ(server_.Requests().size(), requests) << c.what << ": nothing is fetched";
    }
    c.undo();
    EXPECT_TRUE(Load().kept) << c.what;
  }
  // Changing the owner needs root; without it the rest of the test is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "giving the directory to another user needs root";
  ASSERT_EQ(chown(state_.c_str(), 65534, 65534), 0);
  // The reason names the uid the directory now belongs to.
  EXPECT_EQ(Load().note, "the kept table is not used: " + state_ + " belongs to another user (uid 65534)");
  EXPECT_EQ(Update().message, "markers update refused: " + state_ + " belongs to another user (uid 65534)");
  EXPECT_EQ(server_.Requests().size(), requests);
}

// The channel's address over https never continues over http.
TEST_F(MarkersUpdateTest, AnHttpsAddressRedirectedToHttpIsRefused) {
  Publish(Table(5));
  // The table is published on the plain loopback server, and this TLS server answers every GET
  // with a redirect to it.
  httplib::SSLServer tls(LICHUAN_TEST_TLS_DIR "/server.pem", LICHUAN_TEST_TLS_DIR "/server.key");
  const std::string plain = server_.Url("/hop_markers.txt");
  tls.Get(".*", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain); });
  tls.set_keep_alive_max_count(1);
  // Binding to any port returns the port chosen, which the channel URL then uses.
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  channel_.url = "https://127.0.0.1:" + std::to_string(port) + "/hop_markers.txt";
  FetchOptions transport;
  // The test CA is trusted so the handshake succeeds and the only fault left is the redirect.
  transport.certificateAuthorities = LICHUAN_TEST_TLS_DIR "/ca.pem";
  const MarkersUpdate update = UpdateMarkers(channel_, transport, state_, Load());
  // The server is stopped and its thread joined before the checks, so a failed check cannot leave
  // the thread running.
  tls.stop();
  serving.join();
  EXPECT_EQ(update.message,
            "markers update failed: the table: refused a redirect from https to another scheme");
  // The plain server saw no request, so the redirect was refused before it was followed.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(Load().kept);
}

// An empty URL or an empty public key each mean there is no channel: the update gives kNoChannel
// and sends no request.
TEST_F(MarkersUpdateTest, ABuildWithoutAChannelSendsNothing) {
  Publish(Table(5));
  channel_.url.clear();
  EXPECT_EQ(Update().result, MarkersUpdate::Result::kNoChannel);
  channel_ = {server_.Url("/hop_markers.txt"), "", kSite};
  EXPECT_EQ(Update().result, MarkersUpdate::Result::kNoChannel);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace lichuan
