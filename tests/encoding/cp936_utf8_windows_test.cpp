// The CP936 tables against Windows' own conversion, as
// tests/wine/cp936_reference.cpp reads it under Wine (the test's set-up):
// every code point of the Basic Multilingual Plane through
// WideCharToMultiByte, with and without best-fit look-alikes, and every byte
// and pair of bytes through MultiByteToWideChar.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/cp936_text.h"
#include "encoding/code_page_tables.h"
#include "encoding/cp936_utf8.h"
#include "text/utf8.h"

namespace lichuan {
namespace {

std::string Hex(std::string_view bytes) {
  std::string s;
  for (const char c : bytes)
    s += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4], s += "0123456789ABCDEF"[c & 0xF], s += ' ';
  return s;
}

class Cp936Windows : public testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = std::filesystem::path(LICHUAN_CP936_REFERENCE) / "cp936.bin";
    std::ifstream in(file, std::ios::binary);
    if (!in)
      GTEST_SKIP() << "no " << file << ": the set-up found no MinGW-w64 compiler or no Wine"
                   << " (scripts/install-packages.sh windows)";
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 0x10000u * 4 + (256 + 126 * 256) * 6u);
    for (size_t i = 0; i < bytes.size(); i += 2)
      words_.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  // What WideCharToMultiByte gives a code point: its bytes, first byte low.
  uint16_t WindowsUnit(char32_t cp) const { return words_[2 * cp]; }
  bool WindowsExact(char32_t cp) const { return words_[2 * cp + 1] != 0; }
  // What MultiByteToWideChar gives the i-th input (the bytes alone, then the
  // pairs), in UTF-8.
  std::string WindowsDecoded(size_t i) const {
    const uint16_t* units = &words_[2 * 0x10000 + 3 * i];
    std::string utf8;
    for (uint16_t n = 0; n < units[0]; ++n) AppendUtf8(units[1 + n], utf8);
    return utf8;
  }

  std::vector<uint16_t> words_;
};

TEST_F(Cp936Windows, EveryCodePointEncodesAsWindowsEncodesIt) {
  const Cp936& cp936 = Cp936::Get();
  int failures = 0;
  for (char32_t cp = 0; cp < 0x10000 && failures < 10; ++cp) {
    std::string utf8;
    AppendUtf8(cp, utf8);
    const uint16_t unit = WindowsUnit(cp);
    const std::string windows = unit > 0xFF
                                    ? std::string{static_cast<char>(unit), static_cast<char>(unit >> 8)}
                                    : std::string(1, static_cast<char>(unit));
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;  // not in UTF-8: the table alone
    if (cp936.Unit(cp) != unit || cp936.Holds(cp) != WindowsExact(cp) ||
        (!surrogate && cp != 0 && demo::Cp936FromUtf8(utf8) != windows)) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": Windows writes " << Hex(windows)
                    << (WindowsExact(cp) ? "(the character)" : "(not the character)") << ", the table "
                    << cp936.Unit(cp) << (cp936.Holds(cp) ? " (the character)" : " (not the character)");
    }
  }
}

TEST_F(Cp936Windows, EveryByteAndPairDecodesAsWindowsDecodesIt) {
  std::vector<std::string> inputs;
  for (int b = 0; b < 256; ++b) inputs.push_back(std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0; trail < 256; ++trail)
      inputs.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
  int failures = 0;
  for (size_t i = 0; i < inputs.size() && failures < 10; ++i) {
    const std::string windows = WindowsDecoded(i), ours = Utf8FromCp936(inputs[i]);
    if (ours != windows) {
      ++failures;
      ADD_FAILURE() << Hex(inputs[i]) << ": Windows reads UTF-8 " << Hex(windows) << ", the table "
                    << Hex(ours);
    }
  }
}

}  // namespace
}  // namespace lichuan
