#pragma once
// Percent-encoding, written once for the two places an address is encoded:
// the wire (UTF-8, the URL Standard's sets) and the shell (CP936 text, a
// browser's set for what may not stand in a URL); and percent-decoding,
// written once for a file's name and an address as it was sent.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace lichuan {

// Which bytes are written as %XX: the C0 controls and DEL always, the ASCII
// characters named, and the bytes above ASCII when `nonAscii` is set. When
// it is not, the text is in CP936 and a byte above ASCII starts a
// double-byte character that is copied whole, its second byte included.
class PercentEncodeSet {
 public:
  constexpr PercentEncodeSet(std::string_view ascii, bool nonAscii) : nonAscii_(nonAscii) {
    for (int b = 0; b < 0x20; ++b) Add(static_cast<unsigned char>(b));
    Add(0x7F);
    for (const char c : ascii) Add(static_cast<unsigned char>(c));
  }
  constexpr bool HasAscii(unsigned char b) const { return ((bits_[b >> 6] >> (b & 63)) & 1) != 0; }
  constexpr bool nonAscii() const { return nonAscii_; }

 private:
  constexpr void Add(unsigned char b) { bits_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  std::array<std::uint64_t, 2> bits_{};
  bool nonAscii_;
};

// The URL Standard's sets for http and https addresses, over UTF-8.
inline constexpr PercentEncodeSet kUrlPathSet(" \"#<>?^`{}", true);
inline constexpr PercentEncodeSet kUrlSpecialQuerySet(" \"#<>'", true);
inline constexpr PercentEncodeSet kUrlUserinfoSet(" \"#<>?^`{}/:;=@[\\]|", true);
// What a launch through the shell encodes, over CP936 text: what a browser
// encodes in a URL and what could split a command line.
inline constexpr PercentEncodeSet kShellSet(" \"<>`{}", false);

inline void AppendPercentEncoded(std::string& out, std::string_view text, const PercentEncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80 && !set.nonAscii()) {
      out += text.substr(i, 2);
      ++i;
    } else if (b >= 0x80 || set.HasAscii(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
  }
}

// %XX escapes as the bytes they stand for, whatever those make; a "%" not
// followed by two hex digits stays as it is.
inline std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace lichuan
