// The progress line lichuan-resolve shows on a terminal.
#include "driver/console/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace lichuan {
namespace {

// The progress line is cut to the terminal's width in display columns.
TEST(CatalogueProgress, FitColumnsCountsDisplayColumns) {
  struct Case {
    std::string text;
    size_t columns;
    std::string fitted;
  };
  const Case cases[] = {
      {"12/40  3.1/s  0 failed", 5, "12/40"},
      {"12/40", 40, "12/40"},
      {"abc", 0, ""},
      {"下载 1.zip", 4, "下载"},
      {"下载 1.zip", 3, "下"},  // half a wide character does not fit
      {"ｆｕｌｌ", 3, "ｆ"},
      {"e\u0301t\u00e9", 2, "e\u0301t"},  // a combining mark takes no column
      {"ab\xE4\xB8", 4, "ab"},            // a character cut short is left out
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
}

}  // namespace
}  // namespace lichuan
