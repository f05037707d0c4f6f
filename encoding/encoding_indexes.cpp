/*
 * Looks up the Encoding Standard's indexes compiled in from encoding_indexes.inc: single-byte ones
 * by name, multi-byte ones by pointer, and gb18030's four-byte ranges by binary search.
 */
#include "encoding/encoding_indexes.h"

#include <algorithm>
#include <iterator>

namespace lichuan::encoding_index {
namespace {
#include "encoding/encoding_indexes.inc"
}  // namespace

std::span<const SingleByteIndex, kSingleByteIndexCount> SingleByteIndexes() { return kSingleByte; }

// A linear, case-sensitive match on the stored names; the first match wins.
const SingleByteIndex* SingleByte(std::string_view name) {
  for (const SingleByteIndex& index : kSingleByte)
    if (index.name == name) return &index;
  return nullptr;
}

// A pointer past the table's end gives 0, just as a hole in it does.
char32_t Big5(uint32_t pointer) { return pointer < std::size(kBig5) ? kBig5[pointer] : 0; }
char16_t EucKr(uint32_t pointer) { return pointer < std::size(kEucKr) ? kEucKr[pointer] : 0; }
char16_t Gb18030(uint32_t pointer) { return pointer < std::size(kGb18030) ? kGb18030[pointer] : 0; }
char16_t Jis0208(uint32_t pointer) { return pointer < std::size(kJis0208) ? kJis0208[pointer] : 0; }
char16_t Jis0212(uint32_t pointer) { return pointer < std::size(kJis0212) ? kJis0212[pointer] : 0; }

char32_t Gb18030RangesCodePoint(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last range that starts at or before the pointer.
  const auto after =
      std::upper_bound(std::begin(kGb18030Ranges), std::end(kGb18030Ranges), pointer,
                       [](uint32_t p, const Gb18030Range& range) { return p < range.pointer; });
  // Safe only if the ranges are sorted by pointer and the first starts at or below any pointer
  // that gets here.
  const Gb18030Range& range = *(after - 1);
  // The offset into the range is added to its first code point: a pointer 5 past a range's start
  // gives that range's code point plus 5.
  return range.codePoint + (pointer - range.pointer);
}

}  // namespace lichuan::encoding_index
