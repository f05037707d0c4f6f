// Chunked bodies counted as they arrive: the data apart from the framing.
#include "web/fetch/curl/chunk_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lichuan {
namespace {

// Each case feeds its pieces, in order, through one ChunkFraming and sums what every Take returns.
// Data plus framing always adds up to the bytes sent. In the first case, 20 bytes split into 5 of
// chunk data ("abc", "de") and 15 of size lines, line ends, the last chunk and the closing blank
// line.
TEST(ChunkFraming, TellsDataFromFraming) {
  const struct {
    const char* what;
    // Pieces may cut a size line, a line end or the data anywhere, so the framing must carry its
    // place from one Take to the next.
    std::vector<std::string> pieces;  // the body as it arrives
    size_t data, framing;
    bool inTrailers, ended;
  } cases[] = {
      {"two chunks and the last", {"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"}, 5, 15, false, true},
      {"split anywhere", {"3\r", "\na", "bc\r\n", "0\r\n", "\r", "\n"}, 3, 10, false, true},
      {"extensions are framing", {"3;name=value;x\r\nabc\r\n"}, 3, 18, false, false},
      {"trailers are framing", {"1\r\nP\r\n0\r\nX-A: 1\r\nX-B: 2\r\n"}, 1, 24, true, false},
      {"the blank line ends the trailers", {"0\r\nX: 1\r\n\r\n"}, 0, 11, false, true},
      {"bare line feeds", {"1\nP\n0\n\n"}, 1, 6, false, true},
      {"an extension without end", {"1;", std::string(5000, 'a')}, 0, 5002, false, false},
      {"a size past any file's is data without end",
       {"fffffffffffffffffff\r\n", std::string(3000, 'x')},
       3000,
       21,
       false,
       false},
  };
  for (const auto& c : cases) {
    // A fresh ChunkFraming per case, because its state carries over across Take calls.
    ChunkFraming framing;
    ChunkBytes total;
    for (const std::string& piece : c.pieces) {
      const ChunkBytes split = framing.Take(piece);
      total.data += split.data;
      total.framing += split.framing;
    }
    EXPECT_EQ(total.data, c.data) << c.what;
    EXPECT_EQ(total.framing, c.framing) << c.what;
    // True after the zero-size chunk while trailer lines are still coming. The blank line that
    // closes them clears it and sets Ended.
    EXPECT_EQ(framing.InTrailers(), c.inTrailers) << c.what;
    EXPECT_EQ(framing.Ended(), c.ended) << c.what;
  }
}

}  // namespace
}  // namespace lichuan
