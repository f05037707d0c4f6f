// The journal: lines read back whatever state a stop left them in, the
// latest line of an address deciding, the age limit.
#include "catalogue/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue/control_escape.h"
#include "catalogue/json.h"
#include "web/utc_time.h"

namespace lichuan {
namespace {

constexpr std::time_t kNow = 1'800'000'000;

std::string Line(const std::string& address, bool resolved, std::time_t finished, bool file = false) {
  AddressRecord record;
  record.typed = address;
  if (resolved)
    record.download = "http://files.example/" + address.substr(address.size() - 1) + ".zip";
  else
    record.reason = "start marker missing", record.failedHop = 1;
  if (file) {
    FileFacts facts;
    facts.status = 206, facts.size = 1234, facts.type = "application/zip", facts.name = "名 \"1\".zip";
    facts.address = record.download;
    record.file = facts;
  }
  std::string line = JsonRecord(record);
  line.insert(line.size() - 1, ",\"finished\":\"" + FormatUtcTime(finished) + "\"");
  return line + "\n";
}

CatalogueAddress Input(const std::string& typed) { return CheckAddress(typed); }

// A journal file holding `text`, opened as a run opens it; removed after.
class JournalOnDisk {
 public:
  explicit JournalOnDisk(const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("lichuan-journal-test-" + std::to_string(std::random_device{}()))) {
    std::ofstream(path_, std::ios::binary) << text;
    std::string problem;
    bool locked = false;
    journal_ = Journal::Open(path_.string(), problem, locked);
    EXPECT_TRUE(journal_) << problem;
  }
  ~JournalOnDisk() {
    journal_.reset();
    std::filesystem::remove(path_);
  }
  Journal& operator*() const { return *journal_; }
  Journal* operator->() const { return journal_.get(); }

 private:
  std::filesystem::path path_;
  std::unique_ptr<Journal> journal_;
};

// `line` with each `from` replaced by `to`.
std::string Replaced(std::string line, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size())
    line.replace(at, from.size(), to);
  return line;
}

TEST(Journal, TheLatestLineOfAnAddressDecides) {
  Journal journal;
  journal.Load(Line("http://a.example/1", true, kNow - 100) + Line("http://a.example/2", true, kNow - 100) +
               Line("http://a.example/2", false, kNow - 50) + Line("http://a.example/3", false, kNow - 100) +
               Line("http://a.example/3", true, kNow - 10) + Line("http://a.example/4", true, kNow - 90000));
  EXPECT_EQ(journal.Lines(), 6u);
  EXPECT_EQ(journal.Addresses(), 4u);
  const struct {
    const char* address;
    long long maxAge;
    bool reused;
  } cases[] = {
      {"http://a.example/1", 86400, true},  {"http://a.example/1", 100, false},  // exactly as old as allowed
      {"http://a.example/1", 0, false},     {"http://a.example/2", 86400, false},  // failed last time
      {"http://a.example/3", 86400, true},  {"http://a.example/4", 86400, false},  // a day and more ago
      {"http://a.example/5", 86400, false},
  };
  for (const auto& c : cases) {
    const std::optional<AddressRecord> record = journal.Reuse(Input(c.address), kNow, c.maxAge, false);
    EXPECT_EQ(record.has_value(), c.reused) << c.address << " " << c.maxAge;
  }
  const std::optional<AddressRecord> record = journal.Reuse(Input("http://a.example/3"), kNow, 86400, false);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->download, "http://files.example/3.zip");
  EXPECT_TRUE(record->Resolved());
  // As written, the time it finished included, marked as taken from the journal.
  std::string expected = Line("http://a.example/3", true, kNow - 10);
  expected.erase(expected.size() - 2);
  EXPECT_EQ(JsonRecord(*record), expected + ",\"from_journal\":true}");
}

TEST(Journal, AFileCheckIsReusedOnlyWhenOneWasMade) {
  Journal journal;
  journal.Load(Line("http://a.example/1", true, kNow - 5) + Line("http://a.example/2", true, kNow - 5, true));
  EXPECT_FALSE(journal.Reuse(Input("http://a.example/1"), kNow, 86400, true));
  const std::optional<AddressRecord> record = journal.Reuse(Input("http://a.example/2"), kNow, 86400, true);
  ASSERT_TRUE(record && record->file);
  EXPECT_EQ(record->file->size, 1234);
  EXPECT_EQ(record->file->name, "名 \"1\".zip");
  EXPECT_EQ(TabSeparatedRecord(*record, true),
            "http://a.example/2\thttp://files.example/2.zip\t\t1234\tapplication/zip\t名 \"1\".zip");
}

// The download address is looked for where this program writes it, right
// after the address, and found elsewhere too.
TEST(Journal, ALineWithItsMembersInAnotherOrderIsReadToo) {
  Journal journal;
  journal.Load(
      "{\"address\":\"http://a.example/1\",\"hop\":null,\"reason\":null,"
      "\"download\":\"http://files.example/\\u00e9.zip\",\"finished\":\"" +
      FormatUtcTime(kNow - 5) + "\"}\n");
  const std::optional<AddressRecord> record = journal.Reuse(Input("http://a.example/1"), kNow, 86400, false);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->download, "http://files.example/\xC3\xA9.zip");
}

TEST(Journal, TornAndUnreadableLinesAreSkippedAndCounted) {
  const std::string good = Line("http://a.example/1", true, kNow - 5);
  Journal journal;
  journal.Load(good + "{\"address\":\"http://a.example/2\",\"reason\":null}\n"  // no time
               + "not json\n" + good.substr(0, good.size() - 2) + "\n"          // cut and ended
               + "\n"                                                           // blank: nothing
               + good.substr(0, 40));                                           // torn last line
  EXPECT_EQ(journal.Lines(), 5u);
  EXPECT_EQ(journal.Skipped(), 4u);
  EXPECT_TRUE(journal.Reuse(Input("http://a.example/1"), kNow, 86400, false));
}

// A journal as many runs leave it, read from its file: more than two of the
// blocks it is read in, lines of every length crossing their edges, addresses
// whose latest line failed or resolved, lines cut short and ended by the
// next run, one line too long to hold, and a torn last line. What is reused
// must be what reading the lines in order, the latest readable one of each
// address deciding, gives.
TEST(Journal, AFileReadFromItsEndKeepsTheLatestReadableLineOfEachAddress) {
  std::string text;
  std::map<std::string, std::string> latest;  // the address's latest readable line; empty when it failed
  size_t lines = 0, skipped = 0;
  const auto add = [&](const std::string& address, bool resolved, std::time_t finished) {
    const std::string line = Line(address, resolved, finished);
    text += line;
    latest[address] = resolved ? line.substr(0, line.size() - 1) : "";
    ++lines;
  };
  // Addresses of lengths from short to some KiB, so that lines end anywhere
  // in a block; each comes back every 1500 lines.
  const auto address = [](int i) {
    return "http://a.example/" + std::string(static_cast<size_t>(i % 1500 * 37 % 3000), 'p') + "/" +
           std::to_string(i % 1500);
  };
  bool longLine = false;
  for (int i = 0; text.size() < (27u << 20); ++i) {
    add(address(i), i % 7 != 3, kNow - 1000 + i % 500);
    if (i % 300 == 299) {
      // A line cut short by a stop, ended by the next run's first line: it
      // decides nothing, whether a later line of its address follows or not.
      const std::string cut = Line(address(i - 200), true, kNow);
      text += cut.substr(0, cut.size() / 2) + "\n";
      ++lines, ++skipped;
    }
    if (!longLine && text.size() > (5u << 20)) {
      // A line longer than any record, with blocks before and after it:
      // skipped without being held.
      text += "{\"address\":\"" + std::string(17u << 20, 'x') + "\"}\n";
      ++lines, ++skipped;
      longLine = true;
    }
  }
  const std::string torn = Line("http://a.example/1", true, kNow);
  text += torn.substr(0, torn.size() - 30);
  ++lines, ++skipped;

  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("lichuan-journal-test-" + std::to_string(std::random_device{}()));
  std::ofstream(path, std::ios::binary) << text;
  std::string problem;
  bool locked = false;
  std::unique_ptr<Journal> journal = Journal::Open(path.string(), problem, locked);
  ASSERT_TRUE(journal) << problem;
  EXPECT_EQ(journal->Lines(), lines);
  EXPECT_EQ(journal->Skipped(), skipped);
  EXPECT_EQ(journal->Addresses(), latest.size());
  size_t reused = 0;
  for (const auto& [address, line] : latest) {
    const std::optional<AddressRecord> record = journal->Reuse(Input(address), kNow, 86400, false);
    ASSERT_EQ(record.has_value(), !line.empty()) << address;
    if (!record) continue;
    ++reused;
    EXPECT_EQ(JsonRecord(*record), line.substr(0, line.size() - 1) + ",\"from_journal\":true}") << address;
  }
  EXPECT_GT(reused, 1000u);

  // The next line written starts on a line of its own after the torn one,
  // and is read by the next run.
  AddressRecord record;
  record.typed = "http://b.example/new";
  record.download = "http://files.example/new.zip";
  ASSERT_TRUE(journal->Append(record, kNow, problem)) << problem;
  journal.reset();
  journal = Journal::Open(path.string(), problem, locked);
  ASSERT_TRUE(journal) << problem;
  EXPECT_EQ(journal->Lines(), lines + 1);
  EXPECT_EQ(journal->Skipped(), skipped);
  EXPECT_TRUE(journal->Reuse(Input("http://b.example/new"), kNow, 86400, false));
  journal.reset();
  std::filesystem::remove(path);
}

// A run decides on its reading thread (Keep) and reads the line when it
// writes the record (Complete). A line that is no longer the one read at the
// start by then (the file was rewritten by something that ignored the lock)
// is not printed as if it still were.
TEST(Journal, ALineChangedUnderTheRunIsNotPrinted) {
  const std::string first = Line("http://a.example/1", true, kNow - 5);
  const std::string second = Line("http://a.example/2", true, kNow - 5);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("lichuan-journal-test-" + std::to_string(std::random_device{}()));
  std::ofstream(path, std::ios::binary) << first << second;
  std::string problem;
  bool locked = false;
  std::unique_ptr<Journal> journal = Journal::Open(path.string(), problem, locked);
  ASSERT_TRUE(journal) << problem;
  std::optional<AddressRecord> kept = journal->Keep(Input("http://a.example/2"), kNow, 86400, false);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->journalJson.empty()) << "read only when written";
  // The second line rewritten in place, for another address.
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
          .seekp(static_cast<std::streamoff>(first.size()))
      << Line("http://a.example/3", true, kNow - 5);
  EXPECT_FALSE(journal->Complete(*kept));
  EXPECT_FALSE(kept->Resolved());
  EXPECT_EQ(kept->download, "");
  EXPECT_EQ(kept->reason,
            "the journal changed under this run: its line for the address is not the one read at the start");
  EXPECT_FALSE(journal->Reuse(Input("http://a.example/2"), kNow, 86400, false));
  EXPECT_TRUE(journal->Reuse(Input("http://a.example/1"), kNow, 86400, false));
  journal.reset();
  std::filesystem::remove(path);
}

// A line another program wrote, or this one in another layout, is used as
// it is meant (and printed as this program would have written it), or set
// aside so that its address is checked again; it never makes the address
// fail, as "the journal changed under this run" did.
TEST(Journal, ALineInAnotherLayoutIsUsed) {
  const std::string own = Replaced(Line("http://a.example/1", true, kNow - 5, true), "\n", "");
  const std::string finished = FormatUtcTime(kNow - 5);
  const std::string spaced =
      R"({"address": "http://a.example/1", "download": "http://files.example/1.zip", "hop": null, )"
      R"("reason": null, "seconds": 0.5, "attempts": 1, "hops": [], "file": {"status": 206, "size": 1234, )"
      R"("type": "application/zip", "name": "\u540d \"1\".zip", "address": "http://files.example/1.zip"}, )"
      R"("finished": ")" +
      finished + R"("})";
  const std::string spacedAsPrinted =
      R"({"address":"http://a.example/1","download":"http://files.example/1.zip","hop":null,"reason":null,)"
      R"("seconds":0.5,"attempts":1,"hops":[],"file":{"status":206,"size":1234,"type":"application/zip",)"
      R"("name":"名 \"1\".zip","address":"http://files.example/1.zip"},"finished":")" +
      finished + R"("})";
  const std::string keyAfter = own.substr(0, own.size() - 1) + R"(,"note":"by hand"})";
  const std::string controls = Replaced(own, "名 ", "\x1b]0;\x07\x1b[2J");
  const struct {
    const char* what;
    std::string line, typed;
    const char* download;  // null: set aside
    std::string printed;   // as --json prints it, without from_journal
  } cases[] = {
      {"as this program writes it", own + "\n", "http://a.example/1", "http://files.example/1.zip", own},
      {"CRLF", own + "\r\n", "http://a.example/1", "http://files.example/1.zip", own},
      {"json.dumps' spacing and escapes", spaced + "\n", "http://a.example/1", "http://files.example/1.zip",
       spacedAsPrinted},
      {"a key after finished", keyAfter + "\n", "http://a.example/1", "http://files.example/1.zip", keyAfter},
      {"the address escaped otherwise", Replaced(own, "a.example/1", "a.example\\/\\u00e91") + "\n",
       "http://a.example/é1", "http://files.example/1.zip", Replaced(own, "a.example/1", "a.example/é1")},
      {"raw ESC and BEL", controls + "\n", "http://a.example/1", "http://files.example/1.zip",
       Replaced(own, "名 ", "\\u001b]0;\\u0007\\u001b[2J")},
      {"\"download\": null",
       Replaced(own, R"("download":"http://files.example/1.zip")", R"("download":null)") + "\n",
       "http://a.example/1", nullptr, ""},
      {"no download", Replaced(own, R"("download":"http://files.example/1.zip",)", "") + "\n",
       "http://a.example/1", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalOnDisk journal(c.line);
    EXPECT_EQ(journal->Skipped(), 0u);
    EXPECT_EQ(journal->SetAside(kNow), c.download ? 0u : 1u);
    std::optional<AddressRecord> record = journal->Keep(Input(c.typed), kNow, 86400, true);
    ASSERT_EQ(record.has_value(), c.download != nullptr);
    if (!record) continue;
    ASSERT_TRUE(journal->Complete(*record)) << record->reason;
    EXPECT_EQ(record->download, c.download);
    EXPECT_EQ(JsonRecord(*record), c.printed.substr(0, c.printed.size() - 1) + ",\"from_journal\":true}");
  }
}

// A line dated more than five minutes after the run's start is not fresh:
// a clock set ahead, or a line made so, would keep it so until that day.
TEST(Journal, ALineDatedAheadIsCheckedAgain) {
  const struct {
    const char* what;
    std::time_t finished;
    bool fresh;
  } cases[] = {
      {"in 2099", *ParseUtcTime("2099-01-01T00:00:00Z"), false},
      {"400 days ahead", kNow + 400 * 86400, false},
      {"5 minutes and a second ahead", kNow + 301, false},
      {"5 minutes ahead", kNow + 300, true},
      {"4 minutes ahead", kNow + 240, true},
      {"a minute ago", kNow - 60, true},
  };
  std::string text;
  size_t ahead = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += Line("http://a.example/" + std::to_string(i), true, cases[i].finished);
    ahead += cases[i].fresh ? 0 : 1;
  }
  const JournalOnDisk journal(text);
  EXPECT_EQ(journal->SetAside(kNow), ahead) << "each line counted once";
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(journal->Reuse(Input("http://a.example/" + std::to_string(i)), kNow, 86400, false).has_value(),
              cases[i].fresh)
        << cases[i].what;
}

// A line is held to what a fresh record passes: a download address the
// resolver would hand on, and under --check-file the file object of a
// check that passed. A line that holds anything else is set aside, so that
// its address is checked again, with or without --check-file.
TEST(Journal, ACraftedLineIsNotTrusted) {
  const std::string own = Replaced(Line("http://a.example/1", true, kNow - 5, true), "\n", "");
  const auto download = [&](std::string_view to) {
    return Replaced(own, R"("download":"http://files.example/1.zip")", to);
  };
  const auto file = [&](std::string_view from, std::string_view to) { return Replaced(own, from, to); };
  const struct {
    const char* what;
    std::string line;
    bool kept;
  } cases[] = {
      {"as written", own, true},
      {"javascript:", download(R"j("download":"javascript:alert(1)")j"), false},
      {"data:", download(R"("download":"data:text/html,<script>")"), false},
      {"file:", download(R"("download":"file:///etc/passwd")"), false},
      {"no host", download(R"("download":"http://")"), false},
      {"a space in the host", download(R"("download":"http://files example/1.zip")"), false},
      {"a control character", download(R"("download":"http://files.example/\u001b.zip")"), false},
      {"a number", download(R"("download":7)"), false},
      {"ftp", download(R"("download":"ftp://files.example/1.zip")"), true},
      {"HTTP 404", file(R"("status":206)", R"("status":404)"), false},
      {"no status", file(R"("status":206)", R"("status":null)"), false},
      {"a status as text", file(R"("status":206)", R"("status":"206")"), false},
      {"a page", file("application/zip", "text/html"), false},
      {"empty", file(R"("size":1234)", R"("size":0)"), false},
      {"a size below 0", file(R"("size":1234)", R"("size":-1)"), false},
      {"a file that is no object", file(R"("file":{)", R"("file":7,"x":{)"), false},
      {"a file address that is none",
       file(R"("address":"http://files.example/1.zip"},)", R"j("address":"javascript:alert(1)"},)j"), false},
  };
  for (const bool needFile : {false, true}) {
    std::string text;
    size_t setAside = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
      text += Replaced(cases[i].line, "a.example/1", "a.example/" + std::to_string(i)) + "\n";
      setAside += cases[i].kept ? 0 : 1;
    }
    const JournalOnDisk journal(text);
    EXPECT_EQ(journal->Skipped(), 0u);
    EXPECT_EQ(journal->SetAside(kNow), setAside);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::optional<AddressRecord> record =
          journal->Reuse(Input("http://a.example/" + std::to_string(i)), kNow, 86400, needFile);
      EXPECT_EQ(record.has_value(), cases[i].kept) << cases[i].what << (needFile ? ", --check-file" : "");
    }
  }
  // A member named twice is read as no line at all (or, in the file object,
  // as no file check): readers that take the first and readers that take the
  // last would disagree on what it says.
  const std::string good = R"("download":"http://files.example/1.zip")";
  const std::string bad = R"j("download":"javascript:alert(1)")j";
  for (const std::string& twice :
       {Replaced(own, good, good + "," + bad), Replaced(own, good, bad + "," + good),
        Replaced(own, good, R"j("downl\u006fad":"javascript:alert(1)",)j" + good),
        Replaced(own, R"("status":206)", R"("status":206,"status":404)"),
        Replaced(own, R"("status":206)", R"("status":404,"status":206)")}) {
    const JournalOnDisk journal(twice + "\n");
    EXPECT_EQ(journal->Skipped() + journal->SetAside(kNow), 1u) << twice;
    EXPECT_FALSE(journal->Reuse(Input("http://a.example/1"), kNow, 86400, false)) << twice;
  }
}

}  // namespace
}  // namespace lichuan
