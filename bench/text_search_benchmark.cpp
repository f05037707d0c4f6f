// Throughput of TextBetween next to glibc memmem on the same buffers: a
// realistic 1 MB listing page with the marker near its end, a 30 MB page
// built to make a naive search quadratic, and a 30 MB page of near-misses.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>

#include "demo/demo_pages.h"
#include "text/text_operations.h"
#include "web/download_link_resolver.h"

namespace {

using namespace lichuan;

struct Page {
  Text text;
  std::string startMarker, endMarker;
};

const Page& RealisticPage() {
  static const Page page = [] {
    const HopMarkers& markers = kHopMarkers[1];
    Text text = demo::ListingRows(1 << 20);
    text +=
        ConcatText({markers.start, "/dl/10894615.html", markers.end, " target=\"_blank\">go</a></li>\r\n"});
    return Page{text, std::string(markers.start), std::string(markers.end)};
  }();
  return page;
}

const Page& AdversarialPage() {
  static const Page page = [] {
    Text text(30u << 20, 'a');
    text += "[link]";
    return Page{text, std::string(1000, 'a') + "b", "]"};
  }();
  return page;
}

// Near-misses everywhere: every 1001 bytes both ends of the needle are in
// place but its last "a" is a "c", so every check runs the whole needle.
const Page& NearMissPage() {
  static const Page page = [] {
    Text text;
    const std::string block = std::string(999, 'a') + "cb";
    while (text.size() < (30u << 20)) text += block;
    text += std::string(1000, 'a') + "b[link]";
    return Page{text, std::string(1000, 'a') + "b", "]"};
  }();
  return page;
}

void TextBetweenOn(benchmark::State& state, const Page& page, bool caseSensitive) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TextBetween(page.text, page.startMarker, page.endMarker, 0,
                                         caseSensitive ? LetterCase::Exact : LetterCase::Ignored));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.text.size()));
}

void MemmemOn(benchmark::State& state, const Page& page) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memmem(page.text.data(), page.text.size(), page.startMarker.data(), page.startMarker.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.text.size()));
}

BENCHMARK_CAPTURE(TextBetweenOn, realistic_1MB_ignore_case, RealisticPage(), false);
BENCHMARK_CAPTURE(TextBetweenOn, realistic_1MB_case_sensitive, RealisticPage(), true);
BENCHMARK_CAPTURE(MemmemOn, realistic_1MB, RealisticPage());
BENCHMARK_CAPTURE(TextBetweenOn, adversarial_30MB_ignore_case, AdversarialPage(), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextBetweenOn, adversarial_30MB_case_sensitive, AdversarialPage(), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemmemOn, adversarial_30MB, AdversarialPage())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextBetweenOn, near_miss_30MB_ignore_case, NearMissPage(), false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TextBetweenOn, near_miss_30MB_case_sensitive, NearMissPage(), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MemmemOn, near_miss_30MB, NearMissPage())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
