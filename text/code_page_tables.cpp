#include "text/code_page_tables.h"

#include "text/encoding_indexes.h"

namespace lichuan {

const Cp936& Cp936::Get() {
  static const Cp936 table;
  return table;
}

// The Encoding Standard's gbk index: its two-byte pointers cover the whole
// grid of lead bytes 0x81-0xFE and trail bytes 0x40-0x7E, 0x80-0xFE. The
// encoder takes, for each code point, the first pair in byte order.
Cp936::Cp936() : units_(0x10000, '?'), exact_(0x10000, false), pairs_(0x10000, 0) {
  for (char32_t b = 0; b < 0x80; ++b) single_[b] = b;
  single_[0x80] = 0x20AC;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F)
        pairs_[lead << 8 | trail] = encoding_index::Gb18030((lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41));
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
}

}  // namespace lichuan
