#include "text/charset_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/code_page_tables.h"

namespace lichuan {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Input is converted in blocks of this size, between which the output bound
// and the deadline are checked.
constexpr size_t kBlockBytes = 256 * 1024;
// Leeway past a block's end for a character that straddles it.
constexpr size_t kMaxSequenceBytes = 8;

using Bytes = const unsigned char*;

// Each decoder converts the characters that start in [pos, stop) and returns
// where it stopped (at or a few bytes after `stop`). `end` is the end of the
// whole input; `out` has room for kMaxExpansion times the bytes read.
struct Utf8Decoder {
  static constexpr size_t kMaxExpansion = 1;  // no character is longer in CP936

  static bool InRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    while (pos < stop) {
      // Runs of ASCII, eight bytes at a time.
      while (pos + 8 <= stop) {
        uint64_t word;
        std::memcpy(&word, in + pos, 8);
        if (word & 0x8080808080808080ull) break;
        std::memcpy(out, in + pos, 8);
        out += 8;
        pos += 8;
      }
      if (pos >= stop) break;
      const unsigned char b = in[pos];
      if (b < 0x80) {
        *out++ = static_cast<char>(b);
        ++pos;
        continue;
      }
      int needed;
      char32_t cp;
      unsigned char lo = 0x80, hi = 0xBF;
      if (InRange(b, 0xC2, 0xDF)) {
        needed = 1, cp = b & 0x1F;
      } else if (InRange(b, 0xE0, 0xEF)) {
        needed = 2, cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
      } else if (InRange(b, 0xF0, 0xF4)) {
        needed = 3, cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
      } else {
        out = encoder.Write(kReplacement, out);
        ++pos;
        continue;
      }
      size_t next = pos + 1;
      bool complete = true;
      for (int i = 0; i < needed; ++i, ++next, lo = 0x80, hi = 0xBF) {
        if (next >= end || !InRange(in[next], lo, hi)) {
          complete = false;  // the offending byte starts the next character
          break;
        }
        cp = cp << 6 | (in[next] & 0x3F);
      }
      out = encoder.Write(complete ? cp : kReplacement, out);
      pos = next;
    }
    return pos;
  }
};

template <bool kBigEndian>
struct Utf16Decoder {
  static constexpr size_t kMaxExpansion = 1;
  bool sawNul = false;

  char16_t Unit(Bytes in, size_t at) const {
    return kBigEndian ? static_cast<char16_t>(in[at] << 8 | in[at + 1])
                      : static_cast<char16_t>(in[at + 1] << 8 | in[at]);
  }

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    while (pos < stop && !sawNul) {
      if (pos + 1 >= end) {  // an odd byte at the end
        out = encoder.Write(kReplacement, out);
        return end;
      }
      const char16_t unit = Unit(in, pos);
      pos += 2;
      if (unit == 0) {
        sawNul = true;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A lead surrogate pairs with a trail one; alone it is an error and
        // whatever follows is read afresh.
        if (pos + 1 < end) {
          const char16_t trail = Unit(in, pos);
          if (trail >= 0xDC00 && trail <= 0xDFFF) {
            pos += 2;
            out = encoder.Write(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00), out);
            continue;
          }
        }
        out = encoder.Write(kReplacement, out);
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out = encoder.Write(kReplacement, out);
      } else {
        out = encoder.Write(unit, out);
      }
    }
    return pos;
  }
};

// GBK pages are mostly CP936 already: a valid pair is copied as it stands.
// GB18030's four-byte characters all lie outside CP936.
struct Gb18030Decoder {
  static constexpr size_t kMaxExpansion = 1;

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    while (pos < stop) {
      const unsigned char b = in[pos];
      if (b < 0x80) {
        *out++ = static_cast<char>(b);
        ++pos;
      } else if (b == 0x80) {
        out = encoder.Write(0x20AC, out);
        ++pos;
      } else if (b == 0xFF || pos + 1 >= end) {
        out = encoder.Write(kReplacement, out);
        ++pos;
      } else if (const unsigned char second = in[pos + 1]; second >= 0x30 && second <= 0x39) {
        const bool fourBytes = pos + 3 < end && in[pos + 2] >= 0x81 && in[pos + 2] <= 0xFE &&
                               in[pos + 3] >= 0x30 && in[pos + 3] <= 0x39;
        out = encoder.Write(fourBytes ? U'?' : kReplacement, out);
        pos += fourBytes ? 4 : 1;
      } else if (encoder.HoldsPair(b, second)) {
        *out++ = static_cast<char>(b);
        *out++ = static_cast<char>(second);
        pos += 2;
      } else {
        // Not a character: an ASCII second byte is read afresh.
        out = encoder.Write(kReplacement, out);
        pos += second < 0x80 ? 1 : 2;
      }
    }
    return pos;
  }
};

struct TableDecoder {
  static constexpr size_t kMaxExpansion = 2;  // a one-byte character may take two in CP936
  const ByteTable& table;

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    while (pos < stop) {
      const unsigned char b = in[pos];
      if (b < 0x80) {
        *out++ = static_cast<char>(b);
        ++pos;
      } else if (const char32_t single = table.Single(b); single != 0) {
        out = encoder.Write(single, out);
        ++pos;
      } else if (pos + 1 < end && table.Pair(b, in[pos + 1]) != 0) {
        out = encoder.Write(table.Pair(b, in[pos + 1]), out);
        pos += 2;
      } else {
        out = encoder.Write(kReplacement, out);
        pos += pos + 1 < end && in[pos + 1] >= 0x80 ? 2 : 1;
      }
    }
    return pos;
  }
};

// ISO-2022-JP through the EUC-JP table: a JIS X 0208 pair is the EUC-JP pair
// with the high bits cleared.
struct Iso2022JpDecoder {
  static constexpr size_t kMaxExpansion = 2;
  enum class Mode { Ascii, Jis0208, Katakana } mode = Mode::Ascii;
  const ByteTable& eucJp = ByteTableFor("EUC-JP");

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    while (pos < stop) {
      const unsigned char b = in[pos];
      if (b == 0x1B) {
        const auto at = [&](size_t i) { return pos + i < end ? in[pos + i] : 0; };
        if (at(1) == '(' && (at(2) == 'B' || at(2) == 'J')) {
          mode = Mode::Ascii;
        } else if (at(1) == '(' && at(2) == 'I') {
          mode = Mode::Katakana;
        } else if (at(1) == '$' && (at(2) == '@' || at(2) == 'B')) {
          mode = Mode::Jis0208;
        } else {
          out = encoder.Write(kReplacement, out);
          ++pos;
          continue;
        }
        pos += 3;
      } else if (b == '\n' || b == '\r' || mode == Mode::Ascii) {
        out = encoder.Write(b < 0x80 ? b : kReplacement, out);
        ++pos;
      } else if (mode == Mode::Katakana) {
        out = encoder.Write(b >= 0x21 && b <= 0x5F ? 0xFF61 + (b - 0x21) : kReplacement, out);
        ++pos;
      } else {
        const char32_t cp = pos + 1 < end && b >= 0x21 && b <= 0x7E && in[pos + 1] >= 0x21 && in[pos + 1] <= 0x7E
                                ? eucJp.Pair(b | 0x80, in[pos + 1] | 0x80)
                                : 0;
        out = encoder.Write(cp != 0 ? cp : kReplacement, out);
        pos += cp != 0 ? 2 : 1;
      }
    }
    return pos;
  }
};

struct UserDefinedDecoder {
  static constexpr size_t kMaxExpansion = 1;

  size_t Run(Bytes in, size_t pos, size_t stop, size_t, char*& out, const Cp936Encoder& encoder) {
    for (; pos < stop; ++pos) out = encoder.Write(in[pos] < 0x80 ? in[pos] : 0xF780 + (in[pos] - 0x80), out);
    return pos;
  }
};

template <typename Decoder>
ConversionStatus Convert(std::string_view bytes, Decoder decoder, const ConversionLimits& limits, Text& out) {
  const Cp936Encoder& encoder = Cp936Encoder::Get();
  const auto in = reinterpret_cast<Bytes>(bytes.data());
  const size_t end = bytes.size();
  // The buffer is sized once, for the most the whole input can give or for
  // the bound plus one block, whichever is less.
  constexpr size_t kExpansion = Decoder::kMaxExpansion;
  const size_t room =
      std::min(kExpansion * end, limits.maxOutputBytes + kExpansion * (kBlockBytes + kMaxSequenceBytes));
  out.resize(room);
  char* const begin = out.data();
  char* written = begin;
  size_t pos = 0;
  while (pos < end) {
    const size_t stop = std::min(end, pos + kBlockBytes);
    pos = decoder.Run(in, pos, stop, end, written, encoder);
    if (static_cast<size_t>(written - begin) > limits.maxOutputBytes) {
      out.clear();
      return ConversionStatus::TooLarge;
    }
    if (pos < end && std::chrono::steady_clock::now() > limits.deadline) {
      out.clear();
      return ConversionStatus::TimedOut;
    }
    if constexpr (requires { decoder.sawNul; })
      if (decoder.sawNul) break;
  }
  out.resize(static_cast<size_t>(written - begin));
  if (const size_t nul = out.find('\0'); nul != Text::npos) out.resize(nul);
  // A text much shorter than its buffer (four-byte characters each become
  // "?") gives the rest back.
  if (out.size() < room / 2) out.shrink_to_fit();
  return ConversionStatus::Converted;
}

}  // namespace

ConversionStatus ConvertToAnsi(std::string_view bytes, const Charset& charset, const ConversionLimits& limits,
                               Text& out) {
  // In every ASCII-compatible charset a zero byte is the NUL character,
  // where the text ends: nothing after it needs converting.
  const auto CutAtNul = [](std::string_view s) { return s.substr(0, s.find('\0')); };
  switch (charset.family) {
    case CharsetFamily::Utf8: return Convert(CutAtNul(bytes), Utf8Decoder{}, limits, out);
    case CharsetFamily::Utf16Le: return Convert(bytes, Utf16Decoder<false>{}, limits, out);
    case CharsetFamily::Utf16Be: return Convert(bytes, Utf16Decoder<true>{}, limits, out);
    case CharsetFamily::Gb18030: return Convert(CutAtNul(bytes), Gb18030Decoder{}, limits, out);
    case CharsetFamily::SingleByte:
    case CharsetFamily::DoubleByte:
      return Convert(CutAtNul(bytes), TableDecoder{ByteTableFor(charset.iconvName)}, limits, out);
    case CharsetFamily::Iso2022Jp: return Convert(CutAtNul(bytes), Iso2022JpDecoder{}, limits, out);
    case CharsetFamily::UserDefined: return Convert(CutAtNul(bytes), UserDefinedDecoder{}, limits, out);
    case CharsetFamily::Replacement:
      out.assign(bytes.empty() ? 0 : 1, '?');
      return ConversionStatus::Converted;
  }
  return ConversionStatus::Converted;
}

}  // namespace lichuan
