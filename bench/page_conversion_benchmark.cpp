// Throughput of turning a page's bytes into a Text: DecodeBodyInPlace, as
// the fetch does it, on 32 MiB of each kind of content a site can send, from
// plain ASCII to characters CP936 cannot hold and bytes that are not
// characters at all, and on the realistic 1 MB listing page of the search
// benchmark; beside it, glibc's iconv and ICU converting the same bytes to
// GBK. The slowest case is the figure that matters: a hostile page picks it.
#include <benchmark/benchmark.h>
#include <iconv.h>
#ifdef LICHUAN_HAVE_ICU
#include <unicode/ucnv.h>
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "demo/demo_pages.h"
#include "encoding/body_decoding.h"
#include "encoding/cp936_utf8.h"
#include "text/utf8.h"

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
  const char* peerName = nullptr;               // the charset's name to iconv and ICU, where both know it
  std::function<std::string()> page = nullptr;  // a whole page instead of pieces
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"ascii", "text/html; charset=utf-8", Ascii, "UTF-8"},
      {"utf8_chinese", "text/html; charset=utf-8", Cjk, "UTF-8"},
      {"utf8_emoji", "text/html; charset=utf-8", Emoji, "UTF-8"},
      {"utf8_random_bytes", "text/html; charset=utf-8", AnyByte, "UTF-8"},
      {"utf8_mixed", "text/html; charset=utf-8",
       [](std::mt19937& r) {
         switch (Byte(r, 0, 4)) {
           case 0: return Ascii(r);
           case 1: return Cjk(r);
           case 2: return Emoji(r);
           case 3: return HighByte(r);
           default: return Utf8(0xE9);  // é: in CP936, two bytes for two
         }
       },
       "UTF-8"},
      {"realistic_1MB_gbk", "text/html; charset=gbk", nullptr, "GBK",
       [] { return demo::ListingRows(1 << 20); }},
      {"realistic_1MB_utf8", "text/html; charset=utf-8", nullptr, "UTF-8",
       [] { return Utf8FromCp936(demo::ListingRows(1 << 20)); }},
      {"gbk_chinese", "text/html; charset=gbk",
       [](std::mt19937& r) {
         return std::string{static_cast<char>(Byte(r, 0xB0, 0xF7)), static_cast<char>(Byte(r, 0xA1, 0xFE))};
       },
       "GBK"},
      {"gb18030_random_bytes", "text/html; charset=gb18030", AnyByte, "GB18030"},
      {"windows1252_high_bytes", "text/html; charset=windows-1252", HighByte, "WINDOWS-1252"},
      {"x_user_defined_high_bytes", "text/html; charset=x-user-defined", HighByte},
      {"utf16le_chinese", "text/html; charset=utf-16le",
       [](std::mt19937& r) { return Utf16(0x4E00 + Byte(r, 0, 255) * 80, false); }, "UTF-16LE"},
      {"utf16be_emoji", "text/html; charset=utf-16be",
       [](std::mt19937& r) { return Utf16(0x1F300 + Byte(r, 0, 255), true); }},
      {"utf16le_random_bytes", "text/html; charset=utf-16le", AnyByte, "UTF-16LE"},
      {"big5_random_bytes", "text/html; charset=big5", AnyByte, "BIG5"},
      {"shift_jis_random_bytes", "text/html; charset=shift_jis", AnyByte, "SHIFT_JIS"},
      {"euc_jp_random_bytes", "text/html; charset=euc-jp", AnyByte, "EUC-JP"},
      {"euc_kr_random_bytes", "text/html; charset=euc-kr", AnyByte, "EUC-KR"},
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

std::string PageOf(const Case& c) { return c.page ? c.page() : Fill(c.piece); }

void Decode(benchmark::State& state, const Case& c) {
  const std::string body = PageOf(c);
  // Room for every expansion: this measures speed, not the page size cap.
  const ConversionLimits limits{4 * kPageBytes, std::chrono::steady_clock::time_point::max()};
  size_t converted = 0;
  std::string page;
  for (auto _ : state) {
    // The page as received, in a buffer already written to, as the fetch has it.
    state.PauseTiming();
    page.assign(body);
    state.ResumeTiming();
    if (DecodeBodyInPlace(page, ChooseBodyCharset(page, c.contentType), limits) !=
        ConversionStatus::Converted) {
      state.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(page.data());
    converted = page.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["out_per_in"] = static_cast<double>(converted) / static_cast<double>(body.size());
}

// glibc's iconv to GBK, into a new buffer as large as the worst case: a
// character GBK does not have is transliterated (or "?"), a byte that is no
// character becomes "?" and the conversion goes on after it.
void Iconv(benchmark::State& state, const Case& c) {
  const std::string body = PageOf(c);
  const iconv_t cd = iconv_open("GBK//TRANSLIT", c.peerName);
  for (auto _ : state) {
    std::string out(2 * body.size() + 16, '\0');
    char* in = const_cast<char*>(body.data());
    char* next = out.data();
    size_t inLeft = body.size(), outLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &next, &outLeft) == static_cast<size_t>(-1)) {
      *next++ = '?', --outLeft;
      ++in, --inLeft;
    }
    out.resize(static_cast<size_t>(next - out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

#ifdef LICHUAN_HAVE_ICU
// ICU's converters to GBK through UTF-16, substituting what they cannot convert.
void Icu(benchmark::State& state, const Case& c) {
  const std::string body = PageOf(c);
  for (auto _ : state) {
    std::string out(2 * body.size() + 16, '\0');
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("GBK", c.peerName, out.data(), static_cast<int32_t>(out.size()),
                                        body.data(), static_cast<int32_t>(body.size()), &error);
    if (U_FAILURE(error)) {
      state.SkipWithError(u_errorName(error));
      break;
    }
    out.resize(static_cast<size_t>(length));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      Decode(state, c);
    })->Unit(benchmark::kMillisecond);
    if (c.peerName == nullptr) continue;
    benchmark::RegisterBenchmark((std::string(c.name) + "/iconv").c_str(), [&c](benchmark::State& state) {
      Iconv(state, c);
    })->Unit(benchmark::kMillisecond);
#ifdef LICHUAN_HAVE_ICU
    benchmark::RegisterBenchmark((std::string(c.name) + "/icu").c_str(), [&c](benchmark::State& state) {
      Icu(state, c);
    })->Unit(benchmark::kMillisecond);
#endif
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
