// Windows' own conversion of code page 936, for the Linux table to be
// compared with: writes to the file named on the command line, as
// little-endian 16-bit numbers,
//  - for each code point U+0000-U+FFFF, the bytes WideCharToMultiByte(936)
//    gives it (first byte low, second byte high, as the Linux table keeps
//    a character), then 1 if it is the character itself (no default
//    character used with WC_NO_BEST_FIT_CHARS), else 0;
//  - for each byte 0x00-0xFF alone, then each pair of a lead byte
//    0x81-0xFE and any byte, what MultiByteToWideChar(936) gives: the number
//    of UTF-16 units (at most 2) and the units, padded to two.
#include <windows.h>

#include <cstdio>

namespace {

void Put(FILE* out, unsigned value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                  static_cast<unsigned char>(value >> 8)};
  std::fwrite(bytes, 1, 2, out);
}

void Decode(FILE* out, const char* bytes, int length) {
  wchar_t units[4] = {};
  const int count = MultiByteToWideChar(936, 0, bytes, length, units, 4);
  Put(out, static_cast<unsigned>(count));
  Put(out, units[0]);
  Put(out, units[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    const wchar_t unit = static_cast<wchar_t>(cp);
    char bytes[4] = {};
    const int length = WideCharToMultiByte(936, 0, &unit, 1, bytes, 4, nullptr, nullptr);
    Put(out, length == 1   ? static_cast<unsigned char>(bytes[0])
             : length == 2 ? static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8
                           : 0xFFFF);
    char exact[4] = {};
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &unit, 1, exact, 4, nullptr, &usedDefault);
    Put(out, usedDefault ? 0 : 1);
  }
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    Decode(out, &byte, 1);
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      Decode(out, pair, 2);
    }
  return std::fclose(out) == 0 ? 0 : 1;
}
