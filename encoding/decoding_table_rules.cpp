#include "encoding/decoding_table_rules.h"

#include "encoding/charset_decoders.h"

namespace lichuan::decoding_rules {
namespace {

struct Cp936Single {
  unsigned char byte;
  char16_t codePoint;
};
struct Cp936Pair {
  uint16_t bytes;  // lead << 8 | trail
  char16_t codePoint;
};
struct Cp936Encoding {
  char16_t codePoint;
  uint16_t unit;  // as Cp936::Unit has it
  bool exact;
};
#include "encoding/cp936_windows.inc"

using decoders::kReplacement;
using decoders::Within;

uint32_t Char(char32_t cp, uint32_t length) { return StepTable::Step(cp, length); }
uint32_t Error(uint32_t length) { return StepTable::Step(kReplacement, length); }
// After a lead byte, a trail byte that makes no character is an error; an
// ASCII one is read again on its own ("prepended"), any other is taken along.
uint32_t BadTrail(unsigned char trail) { return Error(trail < 0x80 ? 1 : 2); }

// The rule of each byte-oriented decoder: what a byte and the byte after it
// (0 at the end of the input, which every decoder treats as it treats an
// ASCII byte there) begin.
uint32_t Utf8Step(unsigned char b, unsigned char next) {
  if (b < 0x80) return Char(b, 1);
  const unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  const unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  const bool secondFits = Within(next, lo, hi);
  if (Within(b, 0xC2, 0xDF) && secondFits) return Char((b & 0x1F) << 6 | (next & 0x3F), 2);
  if (Within(b, 0xE0, 0xF4) && secondFits) return StepTable::kLonger;
  return Error(1);  // the next byte is read afresh
}

uint32_t Gb18030Step(unsigned char b, unsigned char next) {
  if (b < 0x80) return Char(b, 1);
  if (b == 0x80) return Char(0x20AC, 1);
  if (b == 0xFF) return Error(1);
  if (Within(next, 0x30, 0x39)) return StepTable::kLonger;  // four bytes, or an error found at the third
  if (Within(next, 0x40, 0x7E) || Within(next, 0x80, 0xFE))
    if (const char32_t cp = encoding_index::Gb18030((b - 0x81) * 190 + next - (next < 0x7F ? 0x40 : 0x41)))
      return Char(cp, 2);
  return BadTrail(next);
}

uint32_t Big5Step(unsigned char b, unsigned char next) {
  if (b < 0x80) return Char(b, 1);
  if (!Within(b, 0x81, 0xFE)) return Error(1);
  if (Within(next, 0x40, 0x7E) || Within(next, 0xA1, 0xFE)) {
    const uint32_t pointer = (b - 0x81) * 157 + next - (next < 0x7F ? 0x40 : 0x62);
    if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166)
      return StepTable::kLonger;  // two code points
    if (const char32_t cp = encoding_index::Big5(pointer)) return Char(cp, 2);
  }
  return BadTrail(next);
}

uint32_t EucJpStep(unsigned char b, unsigned char next) {
  if (b < 0x80) return Char(b, 1);
  if (b == 0x8E) return Within(next, 0xA1, 0xDF) ? Char(0xFF61 - 0xA1 + next, 2) : BadTrail(next);
  if (b == 0x8F) return Within(next, 0xA1, 0xFE) ? StepTable::kLonger : BadTrail(next);  // JIS X 0212
  if (!Within(b, 0xA1, 0xFE)) return Error(1);
  if (Within(next, 0xA1, 0xFE))
    if (const char32_t cp = encoding_index::Jis0208((b - 0xA1) * 94 + next - 0xA1)) return Char(cp, 2);
  return BadTrail(next);
}

uint32_t ShiftJisStep(unsigned char b, unsigned char next) {
  if (b <= 0x80) return Char(b, 1);
  if (Within(b, 0xA1, 0xDF)) return Char(0xFF61 - 0xA1 + b, 1);
  if (!Within(b, 0x81, 0x9F) && !Within(b, 0xE0, 0xFC)) return Error(1);
  if (Within(next, 0x40, 0x7E) || Within(next, 0x80, 0xFC)) {
    const uint32_t pointer = (b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + next - (next < 0x7F ? 0x40 : 0x41);
    if (pointer >= 8836 && pointer <= 10715) return Char(0xE000 - 8836 + pointer, 2);  // user-defined
    if (const char32_t cp = encoding_index::Jis0208(pointer)) return Char(cp, 2);
  }
  return BadTrail(next);
}

uint32_t EucKrStep(unsigned char b, unsigned char next) {
  if (b < 0x80) return Char(b, 1);
  if (!Within(b, 0x81, 0xFE)) return Error(1);
  if (Within(next, 0x41, 0xFE))
    if (const char32_t cp = encoding_index::EucKr((b - 0x81) * 190 + next - 0x41)) return Char(cp, 2);
  return BadTrail(next);
}

}  // namespace

// The Encoding Standard's gbk index, whose pointers cover the whole grid of
// lead bytes 0x81-0xFE and trail bytes 0x40-0x7E, 0x80-0xFE, with the pairs
// and bytes Windows decodes otherwise (the private-use code points GB18030
// later replaced, for the most part). Encoding is the inverse, taking the
// first sequence in byte order, with Windows' best-fit look-alikes.
Cp936Tables BuildCp936() {
  Cp936Tables t;
  t.units.assign(0x10000, '?');
  t.exact.assign(0x10000, false);
  t.pairs.assign(0x10000, 0);
  for (char32_t b = 0; b < 0x80; ++b) t.singles[b] = b;
  for (const Cp936Single& s : kWindowsSingles) t.singles[s.byte] = s.codePoint;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F)
        t.pairs[lead << 8 | trail] =
            encoding_index::Gb18030((lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41));
  for (const Cp936Pair& pair : kWindowsPairs) t.pairs[pair.bytes] = pair.codePoint;

  const auto Hold = [&](char32_t cp, uint16_t unit) {
    if (cp == 0 || cp >= 0x10000 || t.exact[cp]) return;
    t.units[cp] = unit;
    t.exact[cp] = true;
  };
  for (unsigned b = 0; b < 0x100; ++b) Hold(t.singles[b], static_cast<uint16_t>(b));
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      Hold(t.pairs[lead << 8 | trail], static_cast<uint16_t>(trail << 8 | lead));
  t.units[0] = 0;
  t.exact[0] = true;
  for (const Cp936Encoding& e : kWindowsEncodings) {
    t.units[e.codePoint] = e.unit;
    t.exact[e.codePoint] = e.exact;
  }
  return t;
}

uint32_t MultiByteStep(StepCharset charset, unsigned char b, unsigned char next) {
  switch (charset) {
    case StepCharset::Utf8: return Utf8Step(b, next);
    case StepCharset::Gb18030: return Gb18030Step(b, next);
    case StepCharset::Big5: return Big5Step(b, next);
    case StepCharset::EucJp: return EucJpStep(b, next);
    case StepCharset::ShiftJis: return ShiftJisStep(b, next);
    case StepCharset::EucKr: return EucKrStep(b, next);
  }
  return Error(1);
}

char32_t SingleByteCodePoint(const encoding_index::SingleByteIndex* index, unsigned char b) {
  if (b < 0x80) return b;
  const char32_t cp = index != nullptr ? index->codePoints[b - 0x80] : 0;
  return cp != 0 ? cp : kReplacement;
}

char32_t UserDefinedCodePoint(unsigned char b) { return b < 0x80 ? b : 0xF780 + b - 0x80; }

}  // namespace lichuan::decoding_rules
