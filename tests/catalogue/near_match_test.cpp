// What a failure tells of how near a changed template came to a marker.
#include "catalogue/near_match.h"

#include <gtest/gtest.h>

#include <string>

namespace lichuan {
namespace {

// The first case searches from byte 13 and finds 10 of the marker's 15 bytes at offset 15, then
// shows what follows. The second matches <TR> against <tr>, so letter case is not counted against
// a match. The third matches no byte at all. The fourth starts at byte 1 and so skips the quote at
// offset 0.
TEST(NearMatch, ShowsHowNearAChangedTemplateCame) {
  struct Case {
    const char* what;
    std::string page, marker;
    size_t from;
    std::string description;
  } const cases[] = {
      {"an id renamed", "<li><a href=\"/x\" id=\"downlink\" class=\"b\">", "\" id=\"downfile\"", 13,
       "nearest: \"\" id=\"down\" (10 of 15 bytes) at byte offset 15, followed by \"link\" class=\"b\">\""},
      {"letters of another case count", "<TR>\r\n\t\t<td>", "<tr>\r\n\t\t\t\t\t<td>", 0,
       "nearest: \"<TR>\r\n\t\t\" (8 of 15 bytes) at byte offset 0, followed by \"<td>\""},
      {"not even the first byte", "abc", "<tr>", 0, "nearest: none"},
      {"searched from where the link starts", "\"x\" id", "\" id=", 1,
       "nearest: \"\" id\" (4 of 5 bytes) at byte offset 2, followed by \"\""},
      {"what follows ends on a whole character", "delayURL(\"" + std::string(79, 'a') + "\xD6\xD0",
       "delayURL(\"x", 0,
       "nearest: \"delayURL(\"\" (10 of 11 bytes) at byte offset 0, followed by \"" + std::string(79, 'a') +
           "\""},
  };
  // In the last case, the text shown after the match stops before the trailing two bytes, so it
  // ends on a whole character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DescribeNearMatch(FindNearMatch(c.page, c.marker, c.from), c.marker), c.description);
  }
}

}  // namespace
}  // namespace lichuan
