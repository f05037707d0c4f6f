// The resolver fed by canned pages built from random pieces and the real
// markers: it must never crash, fetch at most three pages, stop at the first
// hop without a link, build each next address by the rules, and return what
// the plain model of the text operations cuts out of the last page.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/text_reference.h"
#include "web/download_link_resolver.h"

namespace {

using namespace lichuan;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "resolver: %s\n", what);
  std::abort();
}

// A page that holds the hop's markers, either, or neither, around random text.
std::string RandomPage(FuzzedDataProvider& input, const HopMarkers& markers) {
  std::string page = input.ConsumeRandomLengthString(64);
  if (input.ConsumeBool()) page += markers.start;
  page += input.ConsumeRandomLengthString(32);
  if (input.ConsumeBool()) page += markers.end;
  return page + input.ConsumeRandomLengthString(64);
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return reference::FindText(text, prefix, 1, true) == 1;
}

// The first offset of `what` that starts a character (a byte of 0x80 or
// above starts a two-byte one), or npos: written apart from FindText.
size_t FindOnCharacter(std::string_view text, std::string_view what) {
  for (size_t i = 0; i < text.size(); i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1)
    if (text.substr(i, what.size()) == what) return i;
  return std::string_view::npos;
}

// The host by its rule: whatever stands between "//" and the next "/", "?",
// "#" or "\\", or the whole address up to the first of them when there is
// no "//".
std::string ModelHost(std::string_view address) {
  const size_t slashes = FindOnCharacter(address, "//");
  const std::string_view rest = slashes == std::string_view::npos ? address : address.substr(slashes + 2);
  size_t end = std::string_view::npos;
  for (const std::string_view delimiter : {"/", "?", "#", "\\"})
    end = std::min(end, FindOnCharacter(rest, delimiter));
  return std::string(rest.substr(0, end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string address = input.ConsumeRandomLengthString(48);
  std::string pages[3];
  for (int hop = 0; hop < 3; ++hop) pages[hop] = RandomPage(input, kHopMarkers[hop]);

  std::vector<Text> fetched;
  const Text result = ResolveDownloadLink(address, [&](const Text& next) {
    fetched.push_back(next);
    return FetchOutcome{fetched.size() <= 3 ? pages[fetched.size() - 1] : Text(), ""};
  });

  // The model's walk.
  const std::string host = ModelHost(address);
  Check(ExtractHost(address) == host, "ExtractHost disagrees with the model");
  std::vector<Text> expected{address};
  Text link;
  // A walk that began over https stays on it; a link relative to the scheme
  // ("//host/path") goes to its own host under the walk's scheme.
  const bool https = StartsWithNoCase(address, "https://");
  for (int hop = 0; hop < 3; ++hop) {
    link = reference::TextBetween(pages[hop], kHopMarkers[hop].start, kHopMarkers[hop].end, 0, true);
    if (link.empty() || hop == 2) break;
    if (https && StartsWithNoCase(link, "http://")) {
      link.clear();
      break;
    }
    const bool absolute = StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://");
    if (absolute)
      expected.push_back(link);
    else if (StartsWithNoCase(link, "//"))
      expected.push_back((https ? "https:" : "http:") + link);
    else
      expected.push_back((https ? "https://" : "http://") + host + link);
  }
  Check(fetched == expected, "fetched other addresses than the model");
  Check(result == link, "returned another link than the model");
  return 0;
}
