#include "web/decoding/code_page_tables.h"

#include "web/decoding/encoding_indexes.h"

namespace lichuan {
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
#include "web/decoding/cp936_windows.inc"

}  // namespace

const Cp936& Cp936::Get() {
  static const Cp936 table;
  return table;
}

// The Encoding Standard's gbk index, whose pointers cover the whole grid of
// lead bytes 0x81-0xFE and trail bytes 0x40-0x7E, 0x80-0xFE, with the pairs
// and bytes Windows decodes otherwise (the private-use code points GB18030
// later replaced, for the most part). Encoding is the inverse, taking the
// first sequence in byte order, with Windows' best-fit look-alikes.
Cp936::Cp936() : units_(0x10000, '?'), exact_(0x10000, false), pairs_(0x10000, 0) {
  for (char32_t b = 0; b < 0x80; ++b) single_[b] = b;
  for (const Cp936Single& s : kWindowsSingles) single_[s.byte] = s.codePoint;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F)
        pairs_[lead << 8 | trail] =
            encoding_index::Gb18030((lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41));
  for (const Cp936Pair& pair : kWindowsPairs) pairs_[pair.bytes] = pair.codePoint;

  const auto Hold = [&](char32_t cp, uint16_t unit) {
    if (cp == 0 || cp >= 0x10000 || exact_[cp]) return;
    units_[cp] = unit;
    exact_[cp] = true;
  };
  for (unsigned b = 0; b < 0x100; ++b) Hold(single_[b], static_cast<uint16_t>(b));
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      Hold(pairs_[lead << 8 | trail], static_cast<uint16_t>(trail << 8 | lead));
  units_[0] = 0;
  exact_[0] = true;
  for (const Cp936Encoding& e : kWindowsEncodings) {
    units_[e.codePoint] = e.unit;
    exact_[e.codePoint] = e.exact;
  }
}

}  // namespace lichuan
