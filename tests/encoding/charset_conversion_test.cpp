// Conversion to CP936 against a reference written the plain way: the web's
// UTF-8 decoder step by step as its standard states it, and every charset's
// fast path against its own decoding to code points, each encoded alone.
// The inputs run past the converter's chunk and block boundaries, so that a
// character cut by one, or a run of ASCII copied eight bytes at a time up to
// one, is seen.
#include "encoding/charset_conversion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "encoding/code_page_tables.h"
#include "encoding/web_encodings.h"

namespace lichuan {
namespace {

// A code point in CP936, "?" where it has none.
std::string EncodeCp936(char32_t cp) {
  char unit[2] = {};
  return std::string(unit, static_cast<size_t>(Cp936::Get().Write(cp, unit) - unit));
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

const ConversionLimits kNoLimits{1u << 30, std::chrono::steady_clock::time_point::max()};

Text Converted(const std::string& bytes, const char* label) {
  Text page = bytes;
  EXPECT_EQ(ConvertToCp936InPlace(page, 0, *CharsetForLabel(label), kNoLimits), ConversionStatus::Converted);
  return page;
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

// The fast path (steps looked up a chunk at a time, ASCII eight bytes at a
// time, blocks of 256 KiB, the text cut at its first NUL) against the plain
// one: the same decoders giving code points, each encoded on its own.
TEST(CharsetConversion, EveryCharsetConvertsAsItsCodePointsEncodeOneByOne) {
  struct Case {
    const char* label;
    std::vector<std::string> characters;
  };
  const Case cases[] = {
      {"windows-1258", {"a", "\xE0", "\xCC", "\x80", "\xEC", "\xFF"}},
      {"koi8-r", {"a", "\xC1", "\x9A", "\xFF"}},
      {"big5",
       {"a", "\xA4\xA4", "\xA4\x40", "\xA4", "\x80", "\xFF", "\xA4\x0A", "\xF9\xFE", "\x88\x62", "\x87\x40"}},
      {"shift_jis", {"a", "\x92\x86", "\x82\xA0", "\xB1", "\x82", "\x82\x20", "\xA0", "\xFD", "\xF0\x40"}},
      {"euc-kr", {"a", "\xB0\xA1", "\xB0", "\xB0\x41", "\xC8\xFE", "\x81\x41", "\xFF"}},
      {"euc-jp", {"a", "\xC3\xE6", "\x8E\xB1", "\x8F\xB0\xA1", "\x8F\xA1", "\xA4", "\xFF"}},
      {"iso-2022-jp", {"a", "\x1B$B", "\x1B(B", "\x1B(J", "\x1B(I", "\x43\x66", "\x1B", "\x0E", "\\~"}},
      {"utf-16le", {"a", "\x2D\x4E", "\x00\xD8", "\x00\xDC", "\x3D\xD8\x00\xDE", "\xAC\x20"}},
      {"utf-16be", {"a", "\x4E\x2D", "\xD8\x00", "\xDC\x00", "\xD8\x3D\xDE\x00", "\x20\xAC"}},
      {"x-user-defined", {"a", "\x80", "\xFF"}},
      {"gb18030", {"a", "\xD6\xD0", "\x80", "\xA2\xE3", "\xA6\xD9", "\x81\x30\x81\x30", "\x81\x30", "\xFF"}},
  };
  const Cp936& cp936 = Cp936::Get();
  for (const Case& c : cases) {
    const Charset charset = *CharsetForLabel(c.label);
    for (auto [shape, input] : Inputs(c.characters)) {
      // A NUL somewhere past the first block ends the text.
      input[input.size() - 3000] = '\0';
      std::string want;
      char unit[2] = {};
      for (const char32_t cp : DecodeToCodePoints(input, charset)) {
        if (cp == 0) break;
        want.append(unit, static_cast<size_t>(cp936.Write(cp, unit) - unit));
      }
      const Text got = Converted(input, c.label);
      EXPECT_TRUE(got == want) << c.label << ", " << shape << ": " << FirstDifference(got, want);
      // After three bytes of byte-order mark, the same text.
      std::string page = "BOM" + input;
      ASSERT_EQ(ConvertToCp936InPlace(page, 3, charset, kNoLimits), ConversionStatus::Converted);
      EXPECT_TRUE(page == want) << c.label << ", " << shape
                                << ", after a mark: " << FirstDifference(page, want);
    }
  }
}

// What the decoders taken from iconv got wrong, each as the Standard has it.
TEST(CharsetConversion, DecodesAsTheStandardWhereIconvDidNot) {
  struct Case {
    const char* label;
    std::string bytes, text;
  };
  const Case cases[] = {
      {"windows-1258", "\xE0href", "\xA8\xA4href"},  // no letter held back for a combining mark
      {"windows-1258", "\xE0", "\xA8\xA4"},
      {"gbk", "\xA1\x41", "\xA1\x41"},         // a user-defined pair is one character
      {"gbk", "\xA2\xE3", "\x80"},             // the euro sign
      {"big5", "\x81\xA4\x40", "?@"},          // no character made up from a broken pair's trail
      {"euc-jp", "\x8F\xB0\xA1", "\x81\x40"},  // JIS X 0212
      {"euc-jp", "\x8F\xB0\x41", "?A"},
      {"shift_jis", "\x82\x20", "? "},
      {"iso-2022-jp", "\x1B$B\x43\x66\x1B(B\x1B(Ja", "\xD6\xD0?a"},  // two escapes in a row: an error
  };
  for (const Case& c : cases)
    EXPECT_EQ(Converted(c.bytes, c.label), c.text) << c.label << " " << testing::PrintToString(c.bytes);
}

// A text past the bound is refused in place as it is in a second buffer,
// and leaves nothing behind.
TEST(CharsetConversion, InPlaceKeepsTheBound) {
  for (const char* label : {"utf-8", "gbk", "utf-16le", "windows-1252"}) {
    std::string page(1u << 20, 'a');
    const ConversionLimits limits{(1u << 20) - 1, std::chrono::steady_clock::time_point::max()};
    EXPECT_EQ(ConvertToCp936InPlace(page, 0, *CharsetForLabel(label), limits), ConversionStatus::TooLarge)
        << label;
    EXPECT_TRUE(page.empty()) << label;
  }
}

}  // namespace
}  // namespace lichuan
