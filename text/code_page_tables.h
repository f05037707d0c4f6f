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

// What a byte and the byte after it (0 at the end of the input) start, in a
// charset where those two settle most characters: a character of one or two
// bytes, with its CP936 unit (as Cp936Encoder writes it) and its length, or
// a longer one whose later bytes must be looked at. One look-up per
// character, with no branch on what the input holds. 256 KiB.
class StepTable {
 public:
  static constexpr uint32_t kLonger = 1u << 24;
  static constexpr int kLengthShift = 16;

  template <typename Rule>
  explicit StepTable(Rule stepFor) : steps_(256 * 256) {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned next = 0; next < 256; ++next)
        steps_[b << 8 | next] = stepFor(static_cast<unsigned char>(b), static_cast<unsigned char>(next));
  }
  static uint32_t Step(uint16_t unit, uint32_t length) { return unit | length << kLengthShift; }
  uint32_t At(unsigned char b, unsigned char next) const {
    return steps_[static_cast<size_t>(b) << 8 | next];
  }

 private:
  std::vector<uint32_t> steps_;
};

// The steps of a single- or double-byte iconv character set, built from
// ByteTableFor(iconvName) on first use and kept; thread-safe. None is
// kLonger. A byte that is a lead byte of some pair but is not followed by a
// valid trail becomes "?" and takes the trail along unless that is ASCII;
// any other byte that is not a character becomes "?" on its own.
const StepTable& StepTableFor(const char* iconvName);

}  // namespace lichuan
