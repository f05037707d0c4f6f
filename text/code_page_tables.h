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
  // one or two bytes, or "?" when CP936 cannot hold the character. Both
  // bytes are always stored, so that which of these it is costs no branch
  // on input that mixes them: the buffer needs one spare byte at its end.
  char* Write(char32_t codePoint, char* out) const { return WriteUnit(Unit(codePoint), out); }

  // The character's bytes in CP936, the first in the low half and the
  // second, if any, in the high half (a trail byte is never 0); "?" when
  // CP936 cannot hold it.
  uint16_t Unit(char32_t codePoint) const { return codePoint < 0x10000 ? units_[codePoint] : uint16_t{'?'}; }
  static char* WriteUnit(uint16_t unit, char* out) {
    out[0] = static_cast<char>(unit & 0xFF);
    out[1] = static_cast<char>(unit >> 8);
    return out + 1 + (unit > 0xFF);
  }
  // Whether CP936 holds this character; the lead and trail bytes of a valid
  // two-byte character are copied through unchanged by GBK input.
  bool HoldsPair(unsigned char lead, unsigned char trail) const { return table_.Pair(lead, trail) != 0; }

 private:
  Cp936Encoder();
  const ByteTable& table_;
  std::vector<uint16_t> units_;  // Unit() of each code point of the BMP
};

// A byte-oriented character set mapped straight to CP936: for every byte and
// the byte after it, what the character starting at that byte becomes and
// whether it takes both bytes. No branch on what the input holds, and the
// step from one character to the next reads only a bitmap small enough to
// stay in the L1 cache, so that random bytes convert nearly as fast as text.
struct DirectTable {
  std::vector<uint16_t> units;            // by byte << 8 | next byte (0 at the end): a Cp936Encoder unit
  std::array<uint64_t, 1024> takesTwo{};  // the same index, one bit each
  bool hasPairs = false;                  // false for a single-byte character set

  static size_t Index(unsigned char b, unsigned char next) { return static_cast<size_t>(b) << 8 | next; }
  uint16_t Unit(unsigned char b, unsigned char next) const { return units[Index(b, next)]; }
  size_t Length(unsigned char b, unsigned char next) const {
    const size_t i = Index(b, next);
    return 1 + (takesTwo[i >> 6] >> (i & 63) & 1);
  }
};

// Built from ByteTableFor(iconvName) on first use and kept; thread-safe.
// A byte that is a lead byte of some pair but is not followed by a valid
// trail becomes "?" and takes the trail along unless that is ASCII; any
// other byte that is not a character becomes "?" on its own.
const DirectTable& DirectTableFor(const char* iconvName);

}  // namespace lichuan
