// Conversion to CP936 against a reference written the plain way: the web's
// UTF-8 decoder step by step as its standard states it, legacy charsets one
// character at a time through iconv, and every character encoded by iconv.
// The inputs run past the converter's chunk and block boundaries, so that a
// character cut by one, or a run of ASCII copied eight bytes at a time up to
// one, is seen.
#include "text/charset_conversion.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "web/web_encodings.h"

namespace lichuan {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // The whole of `in` converted, or nullopt when any of it fails.
  std::optional<std::string> Convert(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(16 + 4 * in.size(), '\0');
    char* inPtr = const_cast<char*>(in.data());
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// A code point in CP936, "?" where it has none.
std::string EncodeCp936(char32_t cp) {
  static Iconv encoder("CP936", "UTF-32LE");
  static std::map<char32_t, std::string> memo;
  if (auto it = memo.find(cp); it != memo.end()) return it->second;
  const char units[4] = {static_cast<char>(cp), static_cast<char>(cp >> 8), static_cast<char>(cp >> 16), 0};
  const std::optional<std::string> bytes = encoder.Convert(std::string(units, 4));
  return memo[cp] = bytes && !bytes->empty() ? *bytes : "?";
}

constexpr char32_t kReplacement = 0xFFFD;

// The UTF-8 decoder of the Encoding Standard, step by step.
std::string ReferenceUtf8(const std::string& in) {
  std::string out;
  char32_t cp = 0;
  int needed = 0, seen = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  for (size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      ++i;
      if (b <= 0x7F) {
        out += EncodeCp936(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1, cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2, cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3, cp = b & 0x7;
      } else {
        out += EncodeCp936(kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {  // the byte is read again, as the start of a character
      cp = 0, needed = 0, seen = 0, lower = 0x80, upper = 0xBF;
      out += EncodeCp936(kReplacement);
      continue;
    }
    ++i;
    lower = 0x80, upper = 0xBF;
    cp = cp << 6 | (b & 0x3F);
    if (++seen == needed) {
      out += EncodeCp936(cp);
      cp = 0, needed = 0, seen = 0;
    }
  }
  if (needed != 0) out += EncodeCp936(kReplacement);
  return out;
}

// A byte-oriented charset read one character at a time through iconv: a
// byte alone, else with the byte after it; a lead byte without a valid
// trail takes the trail along unless that is ASCII.
class ReferenceTable {
 public:
  explicit ReferenceTable(const char* iconvName) : decoder_("UTF-32LE", iconvName) {
    for (int b = 0x81; b <= 0xFE; ++b)
      for (int t = 0x40; t <= 0xFE && !lead_[b]; ++t)
        lead_[b] = !Decode(std::string{static_cast<char>(b)}) &&
                   Decode(std::string{static_cast<char>(b), static_cast<char>(t)}).has_value();
  }

  std::string Convert(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
      const auto b = static_cast<unsigned char>(in[i]);
      const bool hasNext = i + 1 < in.size();
      const auto next = hasNext ? static_cast<unsigned char>(in[i + 1]) : 0;
      if (b < 0x80) {
        out += static_cast<char>(b), i += 1;
      } else if (const auto single = Decode(std::string{static_cast<char>(b)})) {
        out += EncodeCp936(*single), i += 1;
      } else if (const auto pair = hasNext && next >= 0x40 && next <= 0xFE
                                       ? Decode(std::string{static_cast<char>(b), static_cast<char>(next)})
                                       : std::nullopt) {
        out += EncodeCp936(*pair), i += 2;
      } else {
        out += '?', i += lead_[b] && next >= 0x80 ? 2 : 1;
      }
    }
    return out;
  }

 private:
  // The one code point `bytes` are, or nullopt.
  std::optional<char32_t> Decode(const std::string& bytes) {
    if (auto it = memo_.find(bytes); it != memo_.end()) return it->second;
    std::optional<char32_t> cp;
    if (const auto units = decoder_.Convert(bytes); units && units->size() == 4) {
      const auto u = reinterpret_cast<const unsigned char*>(units->data());
      cp = static_cast<char32_t>(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
    }
    return memo_[bytes] = cp;
  }

  Iconv decoder_;
  std::map<std::string, std::optional<char32_t>> memo_;
  bool lead_[256] = {};
};

// The Encoding Standard's GB18030 decoder, step by step, with what CP936
// holds: a two-byte character of CP936 stays as it is, and every four-byte
// one (none of them in CP936) becomes "?". At the end of the input, an
// unfinished sequence is one error.
std::string ReferenceGb18030(const std::string& in) {
  static Iconv cp936("UTF-32LE", "CP936");
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  const auto within = [](unsigned char b, int lo, int hi) { return b >= lo && b <= hi; };
  std::string out;
  for (size_t i = 0, n = in.size(); i < n;) {
    const unsigned char b = byte(i);
    if (b < 0x80 || b == 0x80) {  // ASCII, and the euro sign CP936 keeps at 0x80
      out += static_cast<char>(b), i += 1;
    } else if (b == 0xFF) {
      out += '?', i += 1;
    } else if (i + 1 == n) {
      out += '?', i = n;
    } else if (within(byte(i + 1), 0x30, 0x39)) {
      if (i + 2 == n || (within(byte(i + 2), 0x81, 0xFE) && i + 3 == n))
        out += '?', i = n;
      else if (!within(byte(i + 2), 0x81, 0xFE) || !within(byte(i + 3), 0x30, 0x39))
        out += '?', i += 1;
      else
        out += '?', i += 4;
    } else if (const auto units = cp936.Convert(in.substr(i, 2)); units && units->size() == 4) {
      out += in.substr(i, 2), i += 2;
    } else {
      out += '?', i += byte(i + 1) < 0x80 ? 1 : 2;
    }
  }
  return out;
}

Text Converted(const std::string& bytes, const char* label) {
  Text out;
  const ConversionLimits limits{1u << 30, std::chrono::steady_clock::time_point::max()};
  EXPECT_EQ(ConvertToAnsi(bytes, *CharsetForLabel(label), limits, out), ConversionStatus::Converted);
  return out;
}

// Where two texts first differ, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "lengths " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at output byte " + std::to_string(i);
}

// Inputs of a little over 256 KiB (one block and a bit) in shapes that
// reach every path: random bytes, long ASCII runs broken by a stray high
// byte at every offset, and characters of every length back to back.
std::vector<std::pair<std::string, std::string>> Inputs(const std::vector<std::string>& characters) {
  std::mt19937 random(8);
  const size_t size = (256u << 10) + 5000;
  const auto byte = [&](int lo, int hi) {
    return static_cast<char>(std::uniform_int_distribution(lo, hi)(random));
  };
  std::string noise, ascii, text;
  while (noise.size() < size) noise += byte(1, 255);
  while (ascii.size() < size)
    ascii += std::string(std::uniform_int_distribution(0, 40)(random), 'a') + byte(0x80, 0xFF);
  while (text.size() < size)
    text += characters[std::uniform_int_distribution<size_t>(0, characters.size() - 1)(random)];
  return {{"random bytes", noise}, {"ASCII runs and stray bytes", ascii}, {"characters", text}};
}

TEST(CharsetConversion, Utf8MatchesTheStandardsDecoder) {
  // One of each length, those CP936 holds and those it does not, and every
  // kind of broken sequence: a lone continuation byte, a cut character, an
  // overlong form, a surrogate, a code point past U+10FFFF.
  const std::vector<std::string> characters = {"a",
                                               "<",
                                               "\xC3\xA9",
                                               "\xC2\x80",
                                               "\xE4\xB8\xAD",
                                               "\xE2\x82\xAC",
                                               "\xEF\xBF\xBD",
                                               "\xF0\x9F\x98\x80",
                                               "\x80",
                                               "\xBF",
                                               "\xC3",
                                               "\xE4\xB8",
                                               "\xF0\x9F\x98",
                                               "\xC0\xAF",
                                               "\xE0\x80\xAF",
                                               "\xED\xA0\x80",
                                               "\xF4\x90\x80\x80",
                                               "\xF5",
                                               "\xFF"};
  for (const auto& [shape, input] : Inputs(characters)) {
    const Text got = Converted(input, "utf-8"), want = ReferenceUtf8(input);
    EXPECT_TRUE(got == want) << shape << ": " << FirstDifference(got, want);
  }
}

TEST(CharsetConversion, LegacyCharsetsMatchIconvOneCharacterAtATime) {
  struct Case {
    const char* label;
    const char* iconvName;
    std::vector<std::string> characters;
  };
  const Case cases[] = {
      {"windows-1252", "CP1252", {"a", "\xE9", "\x80", "\x81", "\x9F", "\xFF"}},
      {"big5", "BIG5-HKSCS", {"a", "\xA4\xA4", "\xA4\x40", "\xA4", "\x80", "\xFF", "\xA4\x0A", "\xF9\xFE"}},
      {"shift_jis", "CP932", {"a", "\x92\x86", "\x82\xA0", "\xB1", "\x82", "\x82\x20", "\xA0", "\xFD"}},
      {"euc-kr", "CP949", {"a", "\xB0\xA1", "\xB0", "\xB0\x41", "\xC8\xFE", "\xFF"}},
      {"euc-jp", "EUC-JP", {"a", "\xC3\xE6", "\x8E\xB1", "\x8F\xB0\xA1", "\xA4", "\xFF"}},
  };
  for (const Case& c : cases) {
    ReferenceTable reference(c.iconvName);
    for (const auto& [shape, input] : Inputs(c.characters)) {
      const Text got = Converted(input, c.label), want = reference.Convert(input);
      EXPECT_TRUE(got == want) << c.label << ", " << shape << ": " << FirstDifference(got, want);
    }
  }
}

TEST(CharsetConversion, Gb18030MatchesTheStandardsDecoder) {
  // Pairs CP936 holds and does not, the euro sign, four-byte characters
  // whole and broken at each of their bytes, and 0xFF.
  const std::vector<std::string> characters = {
      "a",    "\xD6\xD0", "\xB0\xA1",         "\x81\x40",         "\xA1\x40", "\x81\x7F",     "\x81\xFF",
      "\x80", "\xFF",     "\x81\x30\x81\x30", "\x84\x31\xA4\x39", "\x81\x30", "\x81\x30\x81", "\x81\x30\x20",
      "\x81"};
  for (const auto& [shape, input] : Inputs(characters)) {
    const Text got = Converted(input, "gb18030"), want = ReferenceGb18030(input);
    EXPECT_TRUE(got == want) << shape << ": " << FirstDifference(got, want);
  }
  // An unfinished character at the very end of the page.
  for (const std::string end : {"\x81", "\x81\x30", "\x81\x30\x81", "\x81\x39\xFE"}) {
    const std::string input = "ab" + end;
    EXPECT_EQ(Converted(input, "gbk"), ReferenceGb18030(input)) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace lichuan
