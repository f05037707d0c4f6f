#pragma once
// CP936, the code page every Text is held in, as Windows converts it, and
// the step tables the page decoders walk. Both are constant data compiled
// into the program (written at build time by decoding_tables_main.cpp from
// the rules in decoding_table_rules.cpp): nothing is built at start-up, and
// only the pages of a table that a conversion touches are ever read in.
// Converting a page stays linear with a small constant whatever it holds.

#include <cstddef>
#include <cstdint>

#include "encoding/encoding_indexes.h"

namespace lichuan {

// The byte-oriented charsets in which a byte and the byte after it settle
// most characters: one step table each, per way of holding a character.
enum class StepCharset { Utf8, Gb18030, Big5, EucJp, ShiftJis, EucKr };
inline constexpr size_t kStepCharsets = 6;
// How a table holds a character: as its CP936 unit (Cp936::Unit), or as its
// code point.
enum class StepSink { Cp936, CodePoint };
inline constexpr size_t kStepSinks = 2;

namespace compiled_tables {

// The rows of kSingleByteValues: the Encoding Standard's single-byte indexes
// in its order, then x-user-defined, then a name without an index (every
// byte above ASCII an error).
inline constexpr size_t kUserDefinedRow = encoding_index::kSingleByteIndexCount;
inline constexpr size_t kNoIndexRow = kUserDefinedRow + 1;
inline constexpr size_t kSingleByteRows = kNoIndexRow + 1;

extern const uint16_t kCp936Units[0x10000];       // Cp936::Unit of each code point of the BMP
extern const uint64_t kCp936Exact[0x10000 / 64];  // Cp936::Holds, a bit a code point
extern const char32_t kCp936Singles[256];         // Cp936::Single
extern const char16_t kCp936Pairs[0x10000];       // Cp936::Pair, by lead << 8 | trail
extern const uint32_t kSteps[kStepSinks][kStepCharsets][256 * 256];
// Each byte's character (one a byte) as the sink holds it, without a length.
extern const uint32_t kSingleByteValues[kStepSinks][kSingleByteRows][256];

}  // namespace compiled_tables

// CP936 in both directions: the bytes Windows' WideCharToMultiByte(936)
// gives each code point of the Basic Multilingual Plane, best-fit look-alikes
// included, and the code point MultiByteToWideChar(936) gives each byte and
// pair of bytes.
class Cp936 {
 public:
  static const Cp936& Get() {
    static constexpr Cp936 table;
    return table;
  }

  // The character's bytes, the first in the low half and the second, if
  // any, in the high half (a trail byte is never 0); "?" when CP936 has
  // nothing for it.
  uint16_t Unit(char32_t codePoint) const {
    return codePoint < 0x10000 ? compiled_tables::kCp936Units[codePoint] : uint16_t{'?'};
  }
  // Whether Unit() is the character itself rather than a look-alike or "?":
  // whether CP936 holds it exactly.
  bool Holds(char32_t codePoint) const {
    return codePoint < 0x10000 && (compiled_tables::kCp936Exact[codePoint >> 6] >> (codePoint & 63) & 1) != 0;
  }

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
  char32_t Single(unsigned char b) const { return compiled_tables::kCp936Singles[b]; }
  // The code point of a lead byte (0x81-0xFE) and a trail byte, or 0 for a
  // trail byte that makes no character.
  char32_t Pair(unsigned char lead, unsigned char trail) const {
    return compiled_tables::kCp936Pairs[lead << 8 | trail];
  }

 private:
  constexpr Cp936() = default;
};

// What a byte and the byte after it (0 at the end of the input) start, in a
// charset where those two settle most characters: a character of one or two
// bytes, with its value as the sink stores it (a CP936 unit, or a code
// point) and its length, or a longer or odd one whose later bytes the
// decoder reads itself. One look-up per character, with no branch on what
// the input holds. 256 KiB each, compiled in.
class StepTable {
 public:
  static constexpr uint32_t kLonger = 1u << 31;
  static constexpr int kLengthShift = 24;

  constexpr StepTable(StepSink sink, StepCharset charset)
      : steps_(compiled_tables::kSteps[static_cast<size_t>(sink)][static_cast<size_t>(charset)]) {}
  static constexpr uint32_t Step(uint32_t value, uint32_t length) { return value | length << kLengthShift; }
  static constexpr uint32_t Value(uint32_t step) { return step & ((1u << kLengthShift) - 1); }
  static constexpr size_t Length(uint32_t step) { return step >> kLengthShift; }
  uint32_t At(unsigned char b, unsigned char next) const {
    return steps_[static_cast<size_t>(b) << 8 | next];
  }

 private:
  const uint32_t* steps_;
};

}  // namespace lichuan
