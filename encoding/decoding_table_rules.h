#pragma once
// The rules the compiled-in CP936 and step tables are made from, used only
// by the program that writes those tables at build time
// (decoding_tables_main.cpp): CP936 as Windows converts it, and what each
// byte-oriented decoder of the Encoding Standard makes of a byte and the
// byte after it.

#include <array>
#include <cstdint>
#include <vector>

#include "encoding/code_page_tables.h"
#include "encoding/encoding_indexes.h"

namespace lichuan::decoding_rules {

// CP936 in both directions, as Cp936 looks it up.
struct Cp936Tables {
  std::vector<uint16_t> units;  // by code point of the BMP
  std::vector<bool> exact;      // by code point of the BMP
  std::array<char32_t, 256> singles{};
  std::vector<char16_t> pairs;  // by lead << 8 | trail
};
Cp936Tables BuildCp936();

// The step of a byte and the byte after it (0 at the end of the input) in
// code points: StepTable::Step(code point, length), U+FFFD for an error, or
// StepTable::kLonger.
uint32_t MultiByteStep(StepCharset charset, unsigned char b, unsigned char next);
// The code point of a byte of a single-byte charset by its index (null: every
// byte above ASCII is an error), and of x-user-defined.
char32_t SingleByteCodePoint(const encoding_index::SingleByteIndex* index, unsigned char b);
char32_t UserDefinedCodePoint(unsigned char b);

}  // namespace lichuan::decoding_rules
