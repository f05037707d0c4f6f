/*
 * Checks which addresses IsLaunchableAddress accepts and that WhyNotLaunchable gives a reason
 * exactly for those it refuses. Only ftp, http and https with "://", in any letter case, are
 * accepted, and spaces or control bytes anywhere refuse an address. AddressForShell
 * percent-encodes characters that matter to a command line, while leaving CP936 bytes and URL
 * punctuation alone.
 */
#include "web/download_address.h"

#include <gtest/gtest.h>

namespace lichuan {
namespace {

TEST(DownloadAddress, OnlyWebAddressesOfBoundedLengthAreLaunchable) {
  struct Case {
    Text address;
    bool launchable;
  };
  const Case cases[] = {
      {"http://files.example/a.zip", true},
      {"HTTPS://files.example/a.zip", true},
      {"Ftp://files.example/a.zip", true},
      {"http://files.example/\xD6\xD0.zip", true},  // CP936 in the path
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"javascript:alert(1)", false},
      {"calc", false},
      {"http:/files.example", false},
      {"ftp:/x", false},
      {"http://", false},
      {" http://files.example/a.zip", false},
      {"http://files.example/a.zip\r\ncalc", false},
      {"http://files.example/\ta.zip", false},
      {"http://files.example/\x1B]0;title\x07", false},
      {"http://files.example/\x7F", false},
      {"http://f.example/" + std::string(kMaxLaunchableAddressLength - 17, 'a'), true},
      {"http://f.example/" + std::string(kMaxLaunchableAddressLength - 16, 'a'), false},
  };
  for (const Case& c : cases) {
    // Only the first 60 bytes are printed on failure, which keeps the over-long addresses
    // readable.
    EXPECT_EQ(IsLaunchableAddress(c.address), c.launchable) << c.address.substr(0, 60);
    EXPECT_EQ(WhyNotLaunchable(c.address).empty(), c.launchable) << c.address.substr(0, 60);
  }
}

// Space, double quote, <, >, backtick, { and } are encoded; ?, &, = and # pass through unchanged.
TEST(DownloadAddress, CommandLineCharactersArePercentEncodedForTheShell) {
  struct Case {
    Text address, forShell;
  };
  const Case cases[] = {
      {"http://f.example/a.zip?x=1&y=2#z", "http://f.example/a.zip?x=1&y=2#z"},
      {"http://f.example/a b\"c<d>e`f{g}h", "http://f.example/a%20b%22c%3Cd%3Ee%60f%7Bg%7Dh"},
      // A CP936 character's second byte may be ` { or }; it stays.
      {"http://f.example/\x81\x60\x81\x7B\x81\x7D`", "http://f.example/\x81\x60\x81\x7B\x81\x7D%60"},
  };
  // The last case shows the encoding steps over a lead byte's partner, so only the final lone
  // backtick becomes %60.
  for (const Case& c : cases) EXPECT_EQ(AddressForShell(c.address), c.forShell) << c.address;
}

}  // namespace
}  // namespace lichuan
