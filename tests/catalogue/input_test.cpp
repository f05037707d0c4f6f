// Reading a catalogue's addresses, a line at a time, from a file or a pipe
// that stays open.
#include "catalogue/input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/catalogue/fixtures.h"

namespace lichuan {
namespace {

using namespace std::chrono_literals;
using test_support::Eventually;
using test_support::Pipe;
using test_support::ReadEnd;

TEST(CatalogueInput, LinesAreReadOneAtATimeAndCheckedEach) {
  std::string text = "\xEF\xBB\xBF# comment after a byte-order mark\n\n   \nhttp://a/1\r\nhttp://a/\x1b[1m\n";
  text += "http://a/" + std::string(200000, 'x') + "\n";
  text += "http://a/\xF0\x9F\x98\x80\nhttp://a/last";
  Pipe pipe;
  std::thread writer([&] {
    pipe.Write(text);
    pipe.CloseWriteEnd();
  });
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  std::vector<CatalogueAddress> read;
  for (CatalogueAddress next; lines.Next(next);) read.push_back(next);
  writer.join();
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0].typed, "http://a/1");
  EXPECT_EQ(read[0].problem, "");
  EXPECT_EQ(read[1].problem, "the address holds a control character");
  EXPECT_EQ(read[2].problem, "the line is longer than 64 KiB");
  EXPECT_EQ(read[2].typed.size(), 64u);
  EXPECT_EQ(read[3].problem, "the address holds a character the code page cannot hold, or is not UTF-8");
  EXPECT_EQ(read[4].typed, "http://a/last");
}

// Spaces and C0 control characters around an address are dropped as
// browsers drop them from a typed address; one inside it is refused. A line
// with nothing else is blank.
TEST(CatalogueInput, SpacesAndControlsAroundAnAddressAreDropped) {
  struct Case {
    std::string typed;
    Text address;
    std::string problem;
  } const cases[] = {
      {" http://a/1", "http://a/1", ""},
      {"http://a/1 ", "http://a/1", ""},
      {"\t\x0c http://a/\xE4\xB8\xAD \x1f", "http://a/\xD6\xD0", ""},
      {"http://a/ 1", "http://a/ 1", ""},
      {" http://a/\x1b"
       "1 ",
       "", "the address holds a control character"},
      {"http://a/1\x7f", "", "the address holds a control character"},
  };
  for (const Case& c : cases) {
    const CatalogueAddress checked = CheckAddress(c.typed);
    EXPECT_EQ(checked.address, c.address) << c.typed;
    EXPECT_EQ(checked.problem, c.problem) << c.typed;
    EXPECT_EQ(checked.typed, c.typed) << "kept as given";
  }
  Pipe pipe;
  std::thread writer([&] {
    pipe.Write(" \t \n\thttp://a/2 \r\n\x0b\n");
    pipe.CloseWriteEnd();
  });
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  std::vector<Text> read;
  for (CatalogueAddress next; lines.Next(next);) read.push_back(next.address);
  writer.join();
  EXPECT_EQ(read, (std::vector<Text>{"http://a/2"}));
}

// A line that is no http or https address is refused as input, not sent
// to fail as a fetch.
TEST(CatalogueInput, ALineThatIsNoAddressIsRefused) {
  struct Case {
    std::string typed;
    std::string problem;
  } const cases[] = {
      {"not an address", "not an http or https address"},
      {"www.example.com/down_1.html", "not an http or https address"},
      {"ftp://a/1", "not an http or https address"},
      {"file:///etc/passwd", "not an http or https address"},
      {"javascript:alert(1)", "not an http or https address"},
      {"http:/a/1", "not an http or https address"},
      {" HTTP://a/1", ""},
      {"https://a", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckAddress(c.typed).problem, c.problem) << c.typed;
}

TEST(CatalogueInput, ALineIsHandedOnWhileThePipeStaysOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // written one by one, the next only after the line was read
    std::string first;
  } const cases[] = {
      {"one line", {"http://a/1\n"}, "http://a/1"},
      {"a byte-order mark a byte at a time", {"\xEF", "\xBB", "\xBF", "http://a/2\n"}, "http://a/2"},
      {"a short first line", {"h\n"}, "h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    const auto input = ReadEnd(pipe);
    LineAddresses lines(*input);
    CatalogueAddress next;
    std::atomic<bool> got{false};
    std::thread reader([&] { got = lines.Next(next); });
    for (const std::string& piece : c.pieces) pipe.Write(piece);
    // The pipe stays open: the line must come without its end.
    EXPECT_TRUE(Eventually([&] { return got.load(); }, 10s));
    if (!got) pipe.CloseWriteEnd();
    reader.join();
    EXPECT_EQ(next.typed, c.first);
  }
  // Interrupt releases a reader waiting on a quiet pipe.
  Pipe quiet;
  const auto input = ReadEnd(quiet);
  LineAddresses lines(*input);
  std::thread reader([&] {
    CatalogueAddress next;
    EXPECT_FALSE(lines.Next(next));
  });
  lines.Interrupt();
  reader.join();
}

// Ready() tells the run whether it may read on before it hands over what it
// has: only when a whole line that is no comment or blank waits.
TEST(CatalogueInput, ReadyOnlyWhileAWholeAddressLineWaits) {
  Pipe pipe;
  const auto input = ReadEnd(pipe);
  LineAddresses lines(*input);
  pipe.Write("http://a/1\nhttp://a/2\n# note\n\nhttp://a/3");
  CatalogueAddress next;
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/1");
  EXPECT_TRUE(lines.Ready());
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/2");
  EXPECT_FALSE(lines.Ready()) << "a comment, a blank line and a line not yet ended";
  pipe.Write("\n");
  pipe.CloseWriteEnd();
  ASSERT_TRUE(lines.Next(next));
  EXPECT_EQ(next.typed, "http://a/3");
}

}  // namespace
}  // namespace lichuan
