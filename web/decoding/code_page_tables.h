#pragma once
// CP936, the code page every Text is held in, as Windows converts it, and
// the step tables the page decoders walk. Both are built once from compiled-in
// data and then only looked up: converting a page stays linear with a small
// constant whatever it holds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lichuan {

// CP936 in both directions: the bytes Windows' WideCharToMultiByte(936)
// gives each code point of the Basic Multilingual Plane, best-fit look-alikes
// included, and the code point MultiByteToWideChar(936) gives each byte and
// pair of bytes.
class Cp936 {
 public:
  static const Cp936& Get();

  // The character's bytes, the first in the low half and the second, if
  // any, in the high half (a trail byte is never 0); "?" when CP936 has
  // nothing for it.
  uint16_t Unit(char32_t codePoint) const { return codePoint < 0x10000 ? units_[codePoint] : uint16_t{'?'}; }
  // Whether Unit() is the character itself rather than a look-alike or "?":
  // whether CP936 holds it exactly.
  bool Holds(char32_t codePoint) const { return codePoint < 0x10000 && exact_[codePoint]; }

  // Writes the character at `out` and returns the end of what it wrote. Two
  // bytes are always stored, so that which of these it is costs no branch:
  // the second of a one-byte character is stored as it already stood, so
  // `out` may be the place a byte of input not yet read is kept.
  static char* WriteUnit(uint16_t unit, char* out) {
    const unsigned two = unit > 0xFF, second = static_cast<unsigned char>(out[1]);
    out[0] = static_cast<char>(unit & 0xFF);
    // Chosen without a branch: which it is cannot be predicted on mixed text.
    out[1] = static_cast<char>(((unit >> 8) & -two) | (second & (two - 1)));
    return out + 1 + two;
  }
  char* Write(char32_t codePoint, char* out) const { return WriteUnit(Unit(codePoint), out); }

  // The code point of a byte on its own (ASCII, 0x80, 0xFF), or 0 for a
  // lead byte.
  char32_t Single(unsigned char b) const { return single_[b]; }
  // The code point of a lead byte (0x81-0xFE) and a trail byte, or 0 for a
  // trail byte that makes no character.
  char32_t Pair(unsigned char lead, unsigned char trail) const { return pairs_[lead << 8 | trail]; }

 private:
  Cp936();
  std::vector<uint16_t> units_;  // Unit() of each code point of the BMP
  std::vector<bool> exact_;
  char32_t single_[256] = {};
  std::vector<char16_t> pairs_;  // by lead << 8 | trail
};

// What a byte and the byte after it (0 at the end of the input) start, in a
// charset where those two settle most characters: a character of one or two
// bytes, with its value as the sink stores it (a CP936 unit, or a code
// point) and its length, or a longer or odd one whose later bytes the
// decoder reads itself. One look-up per character, with no branch on what
// the input holds. 256 KiB.
class StepTable {
 public:
  static constexpr uint32_t kLonger = 1u << 31;
  static constexpr int kLengthShift = 24;

  template <typename Rule>
  explicit StepTable(Rule stepFor) : steps_(256 * 256) {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned next = 0; next < 256; ++next)
        steps_[b << 8 | next] = stepFor(static_cast<unsigned char>(b), static_cast<unsigned char>(next));
  }
  static uint32_t Step(uint32_t value, uint32_t length) { return value | length << kLengthShift; }
  static uint32_t Value(uint32_t step) { return step & ((1u << kLengthShift) - 1); }
  static size_t Length(uint32_t step) { return step >> kLengthShift; }
  uint32_t At(unsigned char b, unsigned char next) const {
    return steps_[static_cast<size_t>(b) << 8 | next];
  }

 private:
  std::vector<uint32_t> steps_;
};

}  // namespace lichuan
