// Throughput of turning a page's bytes into a Text: DecodeBody on 32 MiB of
// each kind of content a site can send, from plain ASCII to characters CP936
// cannot hold and bytes that are not characters at all. The slowest case is
// the figure that matters: a hostile page picks it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "text/utf8_encoding.h"
#include "web/body_decoding.h"

namespace {

using namespace lichuan;

constexpr size_t kPageBytes = 32u << 20;

// Appends pieces drawn by `next` until the page holds kPageBytes.
std::string Fill(const std::function<std::string(std::mt19937&)>& next) {
  std::mt19937 random(20261212);
  std::string page;
  page.reserve(kPageBytes + 16);
  while (page.size() < kPageBytes) page += next(random);
  page.resize(kPageBytes);
  return page;
}

uint8_t Byte(std::mt19937& random, int low, int high) {
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(low, high)(random));
}

std::string Utf8(char32_t c) {
  std::string s;
  AppendUtf8(c, s);
  return s;
}

std::string Ascii(std::mt19937& random) {
  return std::string(1, static_cast<char>(Byte(random, 0x20, 0x7E)));
}
std::string Cjk(std::mt19937& random) {
  return Utf8(0x4E00 + Byte(random, 0, 255) * 80 + Byte(random, 0, 79));
}
std::string Emoji(std::mt19937& random) { return Utf8(0x1F300 + Byte(random, 0, 255)); }
// Any byte but NUL, where a page's text ends.
std::string AnyByte(std::mt19937& random) { return std::string(1, static_cast<char>(Byte(random, 1, 255))); }
std::string HighByte(std::mt19937& random) {
  return std::string(1, static_cast<char>(Byte(random, 0x80, 0xFF)));
}

std::string Utf16(uint32_t c, bool bigEndian) {
  std::string s;
  const auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    s += bigEndian ? hi : lo;
    s += bigEndian ? lo : hi;
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  return s;
}

struct Case {
  const char* name;
  const char* contentType;
  std::function<std::string(std::mt19937&)> piece;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"ascii", "text/html; charset=utf-8", Ascii},
      {"utf8_chinese", "text/html; charset=utf-8", Cjk},
      {"utf8_emoji", "text/html; charset=utf-8", Emoji},
      {"utf8_random_bytes", "text/html; charset=utf-8", AnyByte},
      {"utf8_mixed", "text/html; charset=utf-8",
       [](std::mt19937& r) {
         switch (Byte(r, 0, 4)) {
           case 0: return Ascii(r);
           case 1: return Cjk(r);
           case 2: return Emoji(r);
           case 3: return HighByte(r);
           default: return Utf8(0xE9);  // é: in GBK, two bytes for two
         }
       }},
      {"gbk_chinese", "text/html; charset=gbk",
       [](std::mt19937& r) {
         return std::string{static_cast<char>(Byte(r, 0xB0, 0xF7)), static_cast<char>(Byte(r, 0xA1, 0xFE))};
       }},
      {"gb18030_random_bytes", "text/html; charset=gb18030", AnyByte},
      {"windows1252_high_bytes", "text/html; charset=windows-1252", HighByte},
      {"x_user_defined_high_bytes", "text/html; charset=x-user-defined", HighByte},
      {"utf16le_chinese", "text/html; charset=utf-16le",
       [](std::mt19937& r) { return Utf16(0x4E00 + Byte(r, 0, 255) * 80, false); }},
      {"utf16be_emoji", "text/html; charset=utf-16be",
       [](std::mt19937& r) { return Utf16(0x1F300 + Byte(r, 0, 255), true); }},
      {"utf16le_random_bytes", "text/html; charset=utf-16le", AnyByte},
      {"big5_random_bytes", "text/html; charset=big5", AnyByte},
      {"shift_jis_random_bytes", "text/html; charset=shift_jis", AnyByte},
      {"euc_jp_random_bytes", "text/html; charset=euc-jp", AnyByte},
      {"euc_kr_random_bytes", "text/html; charset=euc-kr", AnyByte},
      {"iso2022jp_escapes", "text/html; charset=iso-2022-jp",
       [](std::mt19937& r) {
         switch (Byte(r, 0, 3)) {
           case 0: return std::string("\x1B$B");
           case 1: return std::string("\x1B(B");
           default:
             return std::string{static_cast<char>(Byte(r, 0x21, 0x7E)),
                                static_cast<char>(Byte(r, 0x21, 0x7E))};
         }
       }},
  };
  return cases;
}

void Decode(benchmark::State& state, const Case& c) {
  const std::string body = Fill(c.piece);
  // Room for every expansion: this measures speed, not the page size cap.
  const ConversionLimits limits{4 * kPageBytes, std::chrono::steady_clock::time_point::max()};
  size_t converted = 0;
  for (auto _ : state) {
    // A new Text each time, as each fetched page gets: its memory is part of the cost.
    Text out;
    if (DecodeBody(body, c.contentType, limits, out) != ConversionStatus::Converted) {
      state.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    converted = out.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["out_per_in"] = static_cast<double>(converted) / static_cast<double>(body.size());
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases())
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      Decode(state, c);
    })->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
