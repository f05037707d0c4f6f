#pragma once
// Converting a page's bytes from the character set it came in to CP936, the
// code page every Text is held in. Each charset is decoded exactly as the
// WHATWG Encoding Standard decodes it, from the Standard's own indexes, and
// the code points are then encoded as Windows' code page 936 encodes them:
// each decoding error (U+FFFD) and every character CP936 cannot hold become
// "?". Table-driven and linear in the input for every mix of characters;
// bounded in output and in time.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_operations.h"

namespace lichuan {

enum class CharsetFamily {
  Utf8,
  Utf16Le,
  Utf16Be,
  Gb18030,     // gbk and gb18030, one decoder
  SingleByte,  // one byte per character, from the index `name` names
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  UserDefined,  // x-user-defined: 0x80-0xFF stand for U+F780-U+F7FF
  Replacement,  // an encoding the web refuses to decode: one U+FFFD for a non-empty input
};

struct Charset {
  CharsetFamily family;
  const char* name;  // SingleByte: the encoding's name in the Standard ("windows-1252")
};

struct ConversionLimits {
  size_t maxOutputBytes;
  std::chrono::steady_clock::time_point deadline;
};

enum class ConversionStatus { Converted, TooLarge, TimedOut };

// Converts `page` from byte `from` on (after a byte-order mark) into the Text
// that then replaces it, which ends at the first NUL character as every Text
// does. Where no character becomes longer (UTF-8, gbk and gb18030, UTF-16)
// the text is written over the bytes it came from, and the page is never held
// twice; other charsets convert into a second buffer. On failure `page` is
// left empty.
ConversionStatus ConvertToCp936InPlace(std::string& page, size_t from, const Charset& charset,
                                       const ConversionLimits& limits);

// The Standard's decoding of the whole of `bytes`, NULs included, as code
// points, with U+FFFD for each error: what ConvertToCp936InPlace encodes.
std::u32string DecodeToCodePoints(std::string_view bytes, const Charset& charset);

}  // namespace lichuan
