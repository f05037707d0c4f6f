// Addresses as the program sends them, against the URL Standard's reference
// parser (whatwg-url, tests/oracles/urls.mjs): over addresses built at random
// from international hosts (mappings, joiners, symbols, both directions,
// hyphens, Punycode right and wrong), paths and queries holding every
// character the percent-encode sets decide on, escapes, backslashes and
// fragments. Left out are what the program sends as typed on purpose: "."
// and ".." segments, ASCII hosts (not lower-cased, not checked) and default
// ports; control characters it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/node_oracle.h"
#include "web/fetch/curl/request_url.h"

namespace lichuan {
namespace {

// Builds 5000 addresses from the fixed pools below. The seeded generator gives the same list on
// each run with the same standard library, so a reported address can be tried again.
std::vector<std::string> Addresses() {
  const std::vector<std::string> labels = {"中国",
                                           "bücher",
                                           "☆",
                                           "ß",
                                           "ς",
                                           "ＡＢＣ",
                                           "例え",
                                           "テスト",
                                           "عربي",
                                           "עברית",
                                           "א1",
                                           "1א",
                                           "aא",
                                           "a",
                                           "b1",
                                           "-",
                                           "a-",
                                           "ab--cd",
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
                                           "\u0627\u0644\u200c\u0639",
                                           "xn--fiqs8s",
                                           "xn--a",
                                           "Ｅｘａｍｐｌｅ",
                                           "\u00ad",
                                           "a\ufe0fb",
                                           "😀"};
  // "." is listed twice so the ASCII dot is drawn half the time. The ideographic and full-width
  // stops are ones UTS #46 maps to ".".
  const std::vector<std::string> dots = {".", ".", "。", "．"};
  const std::vector<std::string> segments = {
      "a",         "b c", "%20", "%zz", "%", "中文",         "é",   "'", "\"",    "<>",     "`",
      "{}",        "|",   "^",   "[x]", "~", "!$&()*+,;=:@", "\\x", "😀", "a%2Fb", "\u00a0", "软件",
      "工具 1.zip"};
  const std::vector<std::string> queries = {"",     "?a=b", "?q=中文", "?'\"<>", "?x y", "?%41",  "?`{}|^",
                                            "?a?b", "?[]",  "?\\",     "?#",     "?é",   "?a=%zz"};
  // Two empty entries make "no fragment" twice as likely as any single fragment.
  const std::vector<std::string> fragments = {"", "", "#f", "#a b", "#中"};
  std::mt19937 random(46);
  const auto pick = [&](const std::vector<std::string>& from) {
    // Both bounds are inclusive, hence size() - 1; every pool here is non-empty, so the range is
    // valid.
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };
  std::vector<std::string> addresses;
  for (int n = 0; n < 5000; ++n) {
    std::string host = pick(labels);
    // Zero to two extra labels, so a host has one to three labels joined by a separator.
    for (int more = std::uniform_int_distribution<int>(0, 2)(random); more > 0; --more)
      host += pick(dots) + pick(labels);
    // The labels built above are thrown away here, but their draws have already moved the
    // generator on, so the rest of the sequence stays the same.
    if (random() % 3 == 0) host = "h";  // an ASCII host, for the path and query alone
    std::string address = (random() % 2 ? "http://" : "https://") + host + ".example";
    if (random() % 4 == 0) address += ":8080";
    // Zero to three segments; with zero, the query or fragment follows the host directly.
    for (int more = std::uniform_int_distribution<int>(0, 3)(random); more > 0; --more) {
      address += '/';
      address += pick(segments);
    }
    address += pick(queries) + pick(fragments);
    addresses.push_back(address);
  }
  return addresses;
}

TEST(RequestUrl, GoesOutAsTheUrlStandardsReferenceParserHasIt) {
  const test_support::NodeOracle oracle;
  // A non-empty missing says why the Node oracle cannot run, and the test is skipped rather than
  // failed.
  if (!oracle.missing.empty()) GTEST_SKIP() << oracle.missing;
  const std::vector<std::string> addresses = Addresses();
  // All addresses go to the parser in one batch; the answers come back in the same order, so index
  // i pairs each one with its reference.
  const std::optional<std::vector<std::string>> answers = oracle.Answers("urls", addresses);
  ASSERT_TRUE(answers && answers->size() == addresses.size()) << "the parser did not answer each address";

  int failures = 0;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const RequestUrl request = RequestUrlFor(addresses[i]);
    // Every mismatch is counted, but only the first 20 are printed. The && means ++failures runs
    // only when the two differ.
    if (request.url != (*answers)[i] && ++failures <= 20)
      ADD_FAILURE() << addresses[i] << "\n  goes out as \"" << request.url << "\" (" << request.failure
                    << "), should be \"" << (*answers)[i] << "\"";
  }
  EXPECT_EQ(failures, 0);
  std::printf("compared %zu addresses\n", addresses.size());
}

}  // namespace
}  // namespace lichuan
