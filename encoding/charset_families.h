#pragma once
// What each family of charsets is to the converter, in one table: its name,
// the decoder that reads it, the step table that decoder walks, whether its
// text can be written over its own bytes, and whether a zero byte is always
// the NUL character. Every question about a family is answered here.

#include <array>
#include <cstddef>

#include "encoding/charset_conversion.h"
#include "encoding/code_page_tables.h"

namespace lichuan {

// The decoders, a file each (charset_decoders.h). The step decoders walk a
// step table and differ in the characters too long for a step.
enum class DecoderKind {
  Utf8Steps,
  Gb18030Steps,
  Big5Steps,
  EucJpSteps,
  PairSteps,  // every character a step: Shift_JIS, EUC-KR
  SingleByte,
  Utf16Le,
  Utf16Be,
  Iso2022Jp,
  Replacement,
};

struct CharsetFamilyRow {
  CharsetFamily family;
  const char* name;  // as the Encoding Standard writes it; nullptr: the Charset's own name
  DecoderKind decoder;
  StepCharset steps;  // the step decoders' table
  // No character becomes longer in CP936 than its bytes, so the text can be
  // written over the bytes it came from.
  bool inPlace;
  // A zero byte, wherever it stands, decodes to NUL: nothing after it can
  // change the text before it.
  bool zeroIsNul;
};

// In the order of CharsetFamily.
inline constexpr std::array<CharsetFamilyRow, 12> kCharsetFamilies{{
    {CharsetFamily::Utf8, "UTF-8", DecoderKind::Utf8Steps, StepCharset::Utf8, true, true},
    {CharsetFamily::Utf16Le, "UTF-16LE", DecoderKind::Utf16Le, StepCharset::Utf8, true, false},
    {CharsetFamily::Utf16Be, "UTF-16BE", DecoderKind::Utf16Be, StepCharset::Utf8, true, false},
    {CharsetFamily::Gb18030, "gb18030", DecoderKind::Gb18030Steps, StepCharset::Gb18030, true, true},
    {CharsetFamily::SingleByte, nullptr, DecoderKind::SingleByte, StepCharset::Utf8, false, true},
    {CharsetFamily::Big5, "Big5", DecoderKind::Big5Steps, StepCharset::Big5, false, true},
    {CharsetFamily::EucJp, "EUC-JP", DecoderKind::EucJpSteps, StepCharset::EucJp, false, true},
    {CharsetFamily::Iso2022Jp, "ISO-2022-JP", DecoderKind::Iso2022Jp, StepCharset::Utf8, false, false},
    {CharsetFamily::ShiftJis, "Shift_JIS", DecoderKind::PairSteps, StepCharset::ShiftJis, false, true},
    {CharsetFamily::EucKr, "EUC-KR", DecoderKind::PairSteps, StepCharset::EucKr, false, true},
    {CharsetFamily::UserDefined, "x-user-defined", DecoderKind::SingleByte, StepCharset::Utf8, false, true},
    {CharsetFamily::Replacement, "replacement", DecoderKind::Replacement, StepCharset::Utf8, true, false},
}};

constexpr const CharsetFamilyRow& RowOf(CharsetFamily family) {
  return kCharsetFamilies[static_cast<size_t>(family)];
}

// The table is indexed by the enumeration: each row must stand in its place.
consteval bool RowsInOrder() {
  for (size_t i = 0; i < kCharsetFamilies.size(); ++i)
    if (static_cast<size_t>(kCharsetFamilies[i].family) != i) return false;
  return true;
}
static_assert(RowsInOrder() &&
              kCharsetFamilies.size() == static_cast<size_t>(CharsetFamily::Replacement) + 1);

}  // namespace lichuan
