#pragma once
// Tables of the legacy character sets a page may come in, built once from
// iconv and then used without it. iconv's own error path costs microseconds
// per character it cannot map; a table look-up costs nanoseconds, so that
// converting a page stays linear with a small constant whatever it holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lichuan {

// A byte-oriented character set in which every character is one byte, or a
// lead byte of 0x81-0xFE followed by a trail byte of 0x40-0xFE.
struct ByteTable {
  static constexpr int kFirstLead = 0x81, kLeads = 0xFE - 0x81 + 1;
  static constexpr int kFirstTrail = 0x40, kTrails = 0xFE - 0x40 + 1;

  std::array<char32_t, 128> single{};  // bytes 0x80-0xFF on their own; 0 where not a character
  std::vector<char32_t> pairs;         // kLeads x kTrails; 0 where not a character

  char32_t Single(unsigned char b) const { return single[b - 0x80]; }
  char32_t Pair(unsigned char lead, unsigned char trail) const {
    if (lead < kFirstLead || lead > 0xFE || trail < kFirstTrail || trail > 0xFE) return 0;
    return pairs[static_cast<size_t>(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
  }
};

// The table of an iconv character set, built on first use and kept for the
// life of the process; thread-safe. Single-byte sets leave `pairs` all zero.
const ByteTable& ByteTableFor(const char* iconvName);

// Encoding into CP936 (GBK), the code page every Text is held in: for each
// code point of the Basic Multilingual Plane its one or two bytes.
class Cp936Encoder {
 public:
  static const Cp936Encoder& Get();

  // Writes the character at `out` and returns the end of what it wrote:
  // one or two bytes, or "?" when CP936 cannot hold the character.
  char* Write(char32_t codePoint, char* out) const {
    if (codePoint < 0x80) {
      *out++ = static_cast<char>(codePoint);
      return out;
    }
    const uint16_t bytes = codePoint < 0x10000 ? bmp_[codePoint] : 0;
    if (bytes == 0) {
      *out++ = '?';
    } else if (bytes < 0x100) {
      *out++ = static_cast<char>(bytes);
    } else {
      *out++ = static_cast<char>(bytes >> 8);
      *out++ = static_cast<char>(bytes & 0xFF);
    }
    return out;
  }
  // Whether CP936 holds this character; the lead and trail bytes of a valid
  // two-byte character are copied through unchanged by GBK input.
  bool HoldsPair(unsigned char lead, unsigned char trail) const {
    return table_.Pair(lead, trail) != 0;
  }

 private:
  Cp936Encoder();
  const ByteTable& table_;
  std::vector<uint16_t> bmp_;  // 0 where CP936 cannot hold the code point
};

}  // namespace lichuan
