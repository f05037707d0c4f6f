#include "web/address_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lichuan {
namespace {

// A part the address does not have.
constexpr const char* kNone = nullptr;

std::string Shown(const std::optional<std::string_view>& part) {
  return part ? "\"" + std::string(*part) + "\"" : "none";
}
std::string Shown(const char* part) { return part == nullptr ? "none" : "\"" + std::string(part) + "\""; }

TEST(AddressParts, CutsWhereTheRequestCuts) {
  struct Case {
    const char* address;
    AuthorityStart start;
    AddressBytes bytes;
    bool hasAuthority;
    const char* scheme;
    const char* authority;
    const char* userinfo;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* fragment;
  };
  constexpr auto kScheme = AuthorityStart::AfterSchemeSlashes;
  constexpr auto kTyped = AuthorityStart::AfterFirstSlashesOrAtStart;
  constexpr auto kUtf8 = AddressBytes::Utf8;
  constexpr auto kCp936 = AddressBytes::Cp936;
  const Case cases[] = {
      {"http://h.example/a/b?q=1#f", kScheme, kUtf8, true, "http", "h.example", kNone, "h.example", kNone,
       "/a/b", "q=1", "f"},
      // The scheme and the host as spelt: the caller lower-cases them.
      {"HTTPS://H.Example:8443/x", kScheme, kUtf8, true, "HTTPS", "H.Example:8443", kNone, "H.Example",
       "8443", "/x", kNone, kNone},
      // An IPv6 literal keeps its brackets; its colons are no port.
      {"http://[::1]:8080/p", kScheme, kUtf8, true, "http", "[::1]:8080", kNone, "[::1]", "8080", "/p", kNone,
       kNone},
      {"http://[::1]/p", kScheme, kUtf8, true, "http", "[::1]", kNone, "[::1]", kNone, "/p", kNone, kNone},
      // User information up to the last "@"; the port after the last ":".
      {"http://u:p@h.example:81/p", kScheme, kUtf8, true, "http", "u:p@h.example:81", "u:p", "h.example",
       "81", "/p", kNone, kNone},
      {"http://a@b@h.example/", kScheme, kUtf8, true, "http", "a@b@h.example", "a@b", "h.example", kNone, "/",
       kNone, kNone},
      {"http://h:1:2/", kScheme, kUtf8, true, "http", "h:1:2", kNone, "h:1", "2", "/", kNone, kNone},
      // No path; a query without a path; a fragment holding a "?".
      {"http://h.example", kScheme, kUtf8, true, "http", "h.example", kNone, "h.example", kNone, "", kNone,
       kNone},
      {"http://h.example?q=1/x", kScheme, kUtf8, true, "http", "h.example", kNone, "h.example", kNone, "",
       "q=1/x", kNone},
      {"http://h.example#top?x", kScheme, kUtf8, true, "http", "h.example", kNone, "h.example", kNone, "",
       kNone, "top?x"},
      // A backslash ends the host, as a slash does to a browser.
      {"http://h.example\\x\\p", kScheme, kUtf8, true, "http", "h.example", kNone, "h.example", kNone,
       "\\x\\p", kNone, kNone},
      // Nothing is judged: an empty host, a port out of range, an empty port.
      {"http:///p", kScheme, kUtf8, true, "http", "", kNone, "", kNone, "/p", kNone, kNone},
      {"http://h.example:99999/", kScheme, kUtf8, true, "http", "h.example:99999", kNone, "h.example",
       "99999", "/", kNone, kNone},
      {"http://h.example:/", kScheme, kUtf8, true, "http", "h.example:", kNone, "h.example", "", "/", kNone,
       kNone},
      // Without "://" there is no authority; a typed address has one all
      // the same, after "//" or from its start.
      {"//h.example/p?q", kScheme, kUtf8, false, "", "", kNone, "", kNone, "//h.example/p", "q", kNone},
      {"//h.example/p?q", kTyped, kUtf8, true, "", "h.example", kNone, "h.example", kNone, "/p", "q", kNone},
      {"h.example/down_1.html", kScheme, kUtf8, false, "", "", kNone, "", kNone, "h.example/down_1.html",
       kNone, kNone},
      {"h.example:81/down_1.html", kTyped, kUtf8, true, "", "h.example:81", kNone, "h.example", "81",
       "/down_1.html", kNone, kNone},
      {"http://h.example/a//b", kTyped, kUtf8, true, "http", "h.example", kNone, "h.example", kNone, "/a//b",
       kNone, kNone},
      // In CP936 the second byte of a character may be a "\" or an "@",
      // which ends nothing there; in UTF-8 no such byte stands alone.
      {"http://\x81\\\x81@h/p", kScheme, kCp936, true, "http", "\x81\\\x81@h", kNone, "\x81\\\x81@h", kNone,
       "/p", kNone, kNone},
      {"http://\x81\\\x81@h/p", kScheme, kUtf8, true, "http", "\x81", kNone, "\x81", kNone, "\\\x81@h/p",
       kNone, kNone},
  };
  for (const Case& c : cases) {
    const AddressParts parts = SplitAddress(c.address, c.start, c.bytes);
    SCOPED_TRACE(testing::Message() << c.address << (c.start == kTyped ? " typed" : "")
                                    << (c.bytes == kCp936 ? " in CP936" : ""));
    EXPECT_EQ(parts.hasAuthority, c.hasAuthority);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.authority, c.authority);
    EXPECT_EQ(Shown(parts.userinfo), Shown(c.userinfo));
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(Shown(parts.port), Shown(c.port));
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(Shown(parts.query), Shown(c.query));
    EXPECT_EQ(Shown(parts.fragment), Shown(c.fragment));
  }
}

}  // namespace
}  // namespace lichuan
