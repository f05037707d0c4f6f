// Every decoder against an independent implementation of the WHATWG Encoding
// Standard (tests/oracles/decode.mjs, on node): every byte alone,
// every pair of bytes, the longer forms of the stateful charsets (gb18030's
// four bytes, EUC-JP's JIS X 0212 form, ISO-2022-JP's escapes in each mode,
// UTF-16's surrogates, UTF-8's three and four bytes) whole and broken at each
// byte, and random runs of all of these back to back. Each input is decoded
// on its own by both, and the code points compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "encoding/charset_conversion.h"
#include "encoding/web_encodings.h"

namespace lichuan {
namespace {

using Inputs = std::vector<std::string>;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (const int b : bytes) s += static_cast<char>(b);
  return s;
}

// Every byte alone and every pair of bytes.
void AddBytesAndPairs(Inputs& inputs) {
  for (int b = 0; b < 256; ++b) inputs.push_back(Bytes({b}));
  for (int b = 0; b < 256; ++b)
    for (int t = 0; t < 256; ++t) inputs.push_back(Bytes({b, t}));
}

// The longer and stateful forms of each charset.
void AddLongerForms(const std::string& encoding, Inputs& inputs) {
  const auto all = [](auto add) {
    for (int b = 0; b < 256; ++b) add(b);
  };
  if (encoding == "gb18030" || encoding == "gbk") {
    // Every four-byte form whose bytes are in range: the ranges index whole.
    for (int b1 = 0x81; b1 <= 0xFE; ++b1)
      for (int b2 = 0x30; b2 <= 0x39; ++b2)
        for (int b3 = 0x81; b3 <= 0xFE; ++b3)
          for (int b4 = 0x30; b4 <= 0x39; ++b4) inputs.push_back(Bytes({b1, b2, b3, b4}));
    // Broken at the third and at the fourth byte, and cut short.
    for (const int b1 : {0x81, 0x84, 0x8F, 0x90, 0xE3, 0xFE})
      for (int b2 = 0x30; b2 <= 0x39; ++b2) {
        all([&](int b3) { inputs.push_back(Bytes({b1, b2, b3})); });
        for (const int b3 : {0x81, 0x99, 0xFE})
          all([&](int b4) { inputs.push_back(Bytes({b1, b2, b3, b4})); });
        all([&](int b4) { inputs.push_back(Bytes({b1, b2, 0x81, b4, 0x41})); });
      }
  } else if (encoding == "euc-jp") {
    // JIS X 0212: every lead and trail, and every byte after 0x8F and a lead.
    for (int lead = 0xA1; lead <= 0xFE; ++lead) all([&](int b) { inputs.push_back(Bytes({0x8F, lead, b})); });
    all([&](int b) {
      inputs.push_back(Bytes({0x8F, b, 0xA1}));
      inputs.push_back(Bytes({0x8F, b, 0x41}));
      inputs.push_back(Bytes({0x8F, 0xA1, b, 0xA1}));
      inputs.push_back(Bytes({0x8E, b, 0xA1}));
    });
  } else if (encoding == "iso-2022-jp") {
    const std::vector<std::string> escapes = {"\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B"};
    // Every pair of bytes in each mode, and every escape-like sequence.
    for (const std::string& escape : escapes) {
      for (int b = 0; b < 256; ++b)
        for (int t = 0; t < 256; ++t) inputs.push_back(escape + Bytes({b, t}));
      for (int b = 0; b < 256; ++b)
        for (int t = 0; t < 256; ++t) inputs.push_back(escape + Bytes({0x1B, b, t}));
      for (const std::string& second : escapes) {
        inputs.push_back(escape + second);
        inputs.push_back(escape + second + "A");
        inputs.push_back(escape + "A" + second + "!!");
        inputs.push_back(escape + "!" + second + "!");
      }
      inputs.push_back(escape + "\x1B");
      inputs.push_back(escape + "\x1B$");
      inputs.push_back(escape + "\x1B(");
    }
    for (int b = 0; b < 256; ++b)
      for (int t = 0; t < 256; ++t) inputs.push_back(Bytes({0x1B, b, t}));
  } else if (encoding == "utf-16le" || encoding == "utf-16be") {
    const bool le = encoding == "utf-16le";
    const auto unit = [le](int u) { return le ? Bytes({u & 0xFF, u >> 8}) : Bytes({u >> 8, u & 0xFF}); };
    // A lead surrogate before every code unit, and before each single byte.
    for (const int lead : {0xD800, 0xDAAA, 0xDBFF}) {
      for (int u = 0; u < 0x10000; ++u) inputs.push_back(unit(lead) + unit(u));
      all([&](int b) { inputs.push_back(unit(lead) + Bytes({b})); });
      inputs.push_back(unit(lead));
      inputs.push_back(unit(lead) + unit(lead) + unit(0xDC00));
    }
    for (const int trail : {0xDC00, 0xDFFF}) inputs.push_back(unit(trail) + unit(0x41));
  } else if (encoding == "utf-8") {
    // Every lead of three and four bytes with every second byte in range,
    // then every third byte; four-byte forms then every fourth byte.
    for (int lead = 0xE0; lead <= 0xF4; ++lead)
      for (int second = 0x80; second <= 0xBF; ++second)
        all([&](int b) { inputs.push_back(Bytes({lead, second, b})); });
    for (int lead = 0xF0; lead <= 0xF4; ++lead)
      for (const int second : {0x80, 0x8F, 0x90, 0xBF})
        for (const int third : {0x80, 0xBF})
          all([&](int b) { inputs.push_back(Bytes({lead, second, third, b})); });
  } else if (encoding == "big5") {
    // The pairs that decode to two code points, with what follows them.
    for (const std::string pair : {"\x88\x62", "\x88\x64", "\x88\xA3", "\x88\xA5"})
      for (const std::string after : {"", "A", "\x88", "\xA4\xA4"}) inputs.push_back(pair + after);
  }
}

// Random runs of the inputs above, with stray bytes between: what one
// character leaves behind for the next, over the walker's chunk boundaries.
void AddRuns(Inputs& inputs) {
  std::mt19937 random(936);
  const size_t pieces = inputs.size();
  for (int run = 0; run < 400; ++run) {
    std::string text;
    while (text.size() < 6000) {
      text += inputs[std::uniform_int_distribution<size_t>(0, pieces - 1)(random)];
      if (random() % 4 == 0) text += static_cast<char>(random() % 256);
      if (random() % 4 == 0) text += "abc<a href=x>";
    }
    inputs.push_back(text);
  }
}

void WriteInputs(const std::filesystem::path& file, const Inputs& inputs) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& input : inputs) {
    const uint32_t length = static_cast<uint32_t>(input.size());
    out.write(reinterpret_cast<const char*>(&length), 4);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
}

std::vector<std::u32string> ReadOutputs(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::u32string> outputs;
  uint32_t count;
  while (in.read(reinterpret_cast<char*>(&count), 4)) {
    std::u32string text(count, U'\0');
    in.read(reinterpret_cast<char*>(text.data()), 4 * static_cast<std::streamsize>(count));
    outputs.push_back(std::move(text));
  }
  return outputs;
}

std::string Hex(std::string_view bytes, size_t most = 24) {
  std::string s;
  char buffer[4];
  for (size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02X ", static_cast<unsigned char>(bytes[i]));
    s += buffer;
  }
  return bytes.size() > most ? s + "..." : s;
}

std::string CodePoints(const std::u32string& text, size_t most = 12) {
  std::string s;
  char buffer[12];
  for (size_t i = 0; i < text.size() && i < most; ++i) {
    std::snprintf(buffer, sizeof buffer, "U+%04X ", static_cast<unsigned>(text[i]));
    s += buffer;
  }
  return text.size() > most ? s + "..." : s;
}

// Every encoding of the Standard but "replacement", which decodes any input
// to one U+FFFD and has no decoder in the oracle's API.
const char* const kEncodings[] = {
    "utf-8",        "ibm866",       "iso-8859-2",    "iso-8859-3",   "iso-8859-4",     "iso-8859-5",
    "iso-8859-6",   "iso-8859-7",   "iso-8859-8",    "iso-8859-8-i", "iso-8859-10",    "iso-8859-13",
    "iso-8859-14",  "iso-8859-15",  "iso-8859-16",   "koi8-r",       "koi8-u",         "macintosh",
    "windows-874",  "windows-1250", "windows-1251",  "windows-1252", "windows-1253",   "windows-1254",
    "windows-1255", "windows-1256", "windows-1257",  "windows-1258", "x-mac-cyrillic", "gbk",
    "gb18030",      "big5",         "euc-jp",        "iso-2022-jp",  "shift_jis",      "euc-kr",
    "utf-16be",     "utf-16le",     "x-user-defined"};

TEST(EncodingStandard, EveryDecoderMatchesAnIndependentImplementation) {
  // Where the build found node, and where the set-up installed the oracle.
  const std::string node = LICHUAN_NODE, modules = LICHUAN_ORACLES;
  if (node.empty() || !std::filesystem::exists(node))
    GTEST_SKIP() << "node is not installed: no independent decoder to compare with (install nodejs and npm)";
  const std::filesystem::path dir = std::filesystem::path(modules) / "cases";
  std::filesystem::create_directories(dir);

  std::vector<Inputs> inputs;
  std::string command =
      node + " " + LICHUAN_SOURCE_DIR "/tests/oracles/decode.mjs " + modules + " " + dir.string();
  for (const char* encoding : kEncodings) {
    Inputs& these = inputs.emplace_back();
    AddBytesAndPairs(these);
    AddLongerForms(encoding, these);
    AddRuns(these);
    WriteInputs(dir / (std::string(encoding) + ".in"), these);
    command += std::string(" ") + encoding;
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  size_t compared = 0;
  for (size_t e = 0; e < std::size(kEncodings); ++e) {
    const std::string encoding = kEncodings[e];
    const std::optional<Charset> charset = CharsetForLabel(encoding);
    ASSERT_TRUE(charset.has_value()) << encoding;
    const std::vector<std::u32string> expected = ReadOutputs(dir / (encoding + ".out"));
    ASSERT_EQ(expected.size(), inputs[e].size()) << encoding;
    int failures = 0;
    for (size_t i = 0; i < expected.size() && failures < 10; ++i) {
      const std::u32string got = DecodeToCodePoints(inputs[e][i], *charset);
      if (got != expected[i]) {
        ++failures;
        size_t at = 0;
        while (at < got.size() && at < expected[i].size() && got[at] == expected[i][at]) ++at;
        ADD_FAILURE() << encoding << ": " << Hex(inputs[e][i]) << "\n  decodes to "
                      << CodePoints(got.substr(at)) << "\n  should be  " << CodePoints(expected[i].substr(at))
                      << " (from code point " << at << " on)";
      }
    }
    compared += expected.size();
    std::filesystem::remove(dir / (encoding + ".in"));
    std::filesystem::remove(dir / (encoding + ".out"));
    RecordProperty(encoding, static_cast<int>(expected.size()));
  }
  std::printf("compared %zu inputs in %zu encodings\n", compared, std::size(kEncodings));
}

}  // namespace
}  // namespace lichuan
