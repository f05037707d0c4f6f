// International host names as the program sends them, against the URL
// Standard's "domain to ASCII" as node's own URL parser runs it
// (tests/oracles/hosts.mjs), over hosts built at random from labels
// in many scripts, with mappings, joiners, symbols, hyphens and Punycode
// right and wrong. Right-to-left labels are checked apart: node's parser
// leaves out the bidi rule that the Standard and browsers apply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/node_oracle.h"
#include "web/request_url.h"

namespace lichuan {
namespace {

std::vector<std::string> Hosts() {
  const std::vector<std::string> labels = {"中国",
                                           "bücher",
                                           "☆",
                                           "ß",
                                           "ς",
                                           "ＡＢＣ",
                                           "例え",
                                           "テスト",
                                           "a",
                                           "b1",
                                           "-",
                                           "a-",
                                           "ab--cd",
                                           "x",
                                           "ǅ",
                                           "İ",
                                           "ﬁ",
                                           "①",
                                           "¨",
                                           "½",
                                           "ℌ",
                                           "Ⅻ",
                                           "가",
                                           "ｶﾀ",
                                           "e\u0301",
                                           "\u0301a",
                                           "a\u200db",
                                           "\u0915\u094d\u200d",
                                           "a\u200cb",
                                           "xn--fiqs8s",
                                           "xn--a",
                                           "xn--bcher-kva",
                                           "Ｅｘａｍｐｌｅ",
                                           "ＣＯＭ",
                                           "\u00ad",
                                           "a\ufe0fb",
                                           "ㄱ",
                                           "😀"};
  const std::vector<std::string> dots = {".", ".", ".", "。", "．"};
  std::mt19937 random(46);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  std::vector<std::string> hosts;
  while (hosts.size() < 5000) {
    std::string host = pick(labels);
    for (int n = std::uniform_int_distribution<int>(0, 2)(random); n > 0; --n)
      host += pick(dots) + pick(labels);
    host += ".example";
    bool ascii = true;
    for (const char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII hosts go out as typed, for the resolver to refuse or DNS to look up.
    if (!ascii) hosts.push_back(host);
  }
  return hosts;
}

TEST(HostNames, GoOutAsTheUrlStandardConvertsThem) {
  const test_support::NodeOracle oracle;
  if (!oracle.missing.empty()) GTEST_SKIP() << oracle.missing;
  const std::filesystem::path dir = std::filesystem::path(oracle.modules) / "hosts";
  std::filesystem::create_directories(dir);
  const std::vector<std::string> hosts = Hosts();
  {
    std::ofstream in(dir / "hosts.in", std::ios::binary);
    for (const std::string& host : hosts) in << host << '\n';
  }
  ASSERT_TRUE(oracle.Run("hosts.mjs", dir));

  std::ifstream out(dir / "hosts.out");
  int failures = 0;
  std::string expected;
  for (const std::string& host : hosts) {
    ASSERT_TRUE(std::getline(out, expected)) << "node gave fewer answers than there are hosts";
    const RequestUrl request = RequestUrlFor("http://" + host + "/");
    const std::string got = request.url.empty() ? "" : request.url.substr(7, request.url.size() - 8);
    if (got != expected && ++failures <= 20)
      ADD_FAILURE() << host << "\n  goes out as \"" << got << "\" (" << request.failure << "), should be \""
                    << expected << "\"";
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %zu hosts\n", hosts.size());
  std::filesystem::remove_all(dir);
}

TEST(HostNames, RightToLeftLabelsFollowTheBidiRule) {
  struct Case {
    const char* host;
    const char* sent;  // "" where the host is refused
  } const cases[] = {
      {"עברית.example", "xn--5dbqzzl.example"},
      {"عربي.中国.example", "xn--ngbrx4e.xn--fiqs8s.example"},
      {"א1.example", "xn--1-zhc.example"},  // a right-to-left label may end in a digit
      {"1א.example", ""},                   // but not start with one
      {"aא.example", ""},                   // nor mix directions
  };
  for (const Case& c : cases) {
    const RequestUrl request = RequestUrlFor(std::string("http://") + c.host + "/");
    EXPECT_EQ(request.url, *c.sent ? std::string("http://") + c.sent + "/" : "") << c.host;
  }
}

}  // namespace
}  // namespace lichuan
