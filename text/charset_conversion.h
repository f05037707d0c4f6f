#pragma once
// Converting a page's bytes from the character set it came in to CP936, the
// code page every Text is held in. Each decoder follows the web's rules for
// malformed input (one U+FFFD per maximal bad sequence); U+FFFD and every
// other character CP936 cannot hold become "?". Table-driven and linear in
// the input for every mix of characters; bounded in output and in time.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

enum class CharsetFamily {
  Utf8,
  Utf16Le,
  Utf16Be,
  Gb18030,      // GBK and GB18030: valid GBK pairs pass through unchanged
  SingleByte,   // one byte per character, from an iconv table
  DoubleByte,   // lead and trail bytes (Big5, EUC-KR, Shift_JIS, EUC-JP), from an iconv table
  Iso2022Jp,    // escape sequences switching between ASCII, JIS X 0208 and katakana
  UserDefined,  // x-user-defined: 0x80-0xFF stand for U+F780-U+F7FF
  Replacement,  // an encoding the web refuses to decode: one U+FFFD for a non-empty input
};

struct Charset {
  CharsetFamily family;
  const char* iconvName;  // SingleByte and DoubleByte only
};

struct ConversionLimits {
  size_t maxOutputBytes;
  std::chrono::steady_clock::time_point deadline;
};

enum class ConversionStatus { Converted, TooLarge, TimedOut };

// Converts `bytes` into `out`, which ends at the first NUL character as every
// Text does. A leading byte-order mark is the caller's to remove.
ConversionStatus ConvertToAnsi(std::string_view bytes, const Charset& charset, const ConversionLimits& limits,
                               Text& out);

}  // namespace lichuan
