#pragma once
// The WHATWG Encoding Standard's indexes, which map a pointer (a byte or a
// pair of bytes numbered as each decoder says) to a code point; generated
// into encoding_indexes.inc by scripts/generate_encoding_indexes.mjs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lichuan::encoding_index {

struct SingleByteIndex {
  std::string_view name;     // the encoding's name in the Standard, in lowercase
  char16_t codePoints[128];  // bytes 0x80-0xFF; 0 where the byte is an error
};

struct Gb18030Range {
  uint32_t pointer;
  char32_t codePoint;
};

// The index of a single-byte encoding by its name in the Standard, or nullptr.
const SingleByteIndex* SingleByte(std::string_view name);
// All of them, in the Standard's order.
inline constexpr size_t kSingleByteIndexCount = 27;
std::span<const SingleByteIndex, kSingleByteIndexCount> SingleByteIndexes();

// The multi-byte indexes by pointer; 0 where the index has no code point.
char32_t Big5(uint32_t pointer);     // pointers below 19782
char16_t EucKr(uint32_t pointer);    // below 23940
char16_t Gb18030(uint32_t pointer);  // below 23940
char16_t Jis0208(uint32_t pointer);  // below 11280
char16_t Jis0212(uint32_t pointer);  // below 8836

// The "index gb18030 ranges code point" of a four-byte gb18030 pointer, or 0.
char32_t Gb18030RangesCodePoint(uint32_t pointer);

}  // namespace lichuan::encoding_index
