#include "text/charset_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Converts the characters that start in [pos, stop) by their steps; a step
// marked kLonger is finished by `longer(pos, out)`, which returns where the
// character ended (a table without such steps passes nullptr). The steps are looked up a chunk at a time, for
// every byte at once, before the characters are walked: the walk then waits only on a small array in the L1
// cache from one character to the next, and takes a branch it cannot predict only where longer characters mix
// with the rest.
template <typename Longer>
size_t WalkSteps(const StepTable& table, Longer longer, Bytes in, size_t pos, size_t stop, size_t end,
                 char*& out) {
  constexpr size_t kChunkBytes = 4096;
  while (pos < stop) {
    const size_t chunk = pos, chunkEnd = std::min(stop, chunk + kChunkBytes);
    uint32_t step[kChunkBytes];
    for (size_t i = chunk; i < chunkEnd; ++i) step[i - chunk] = table.At(in[i], i + 1 < end ? in[i + 1] : 0);
    while (pos < chunkEnd) {
      // Runs of ASCII, eight bytes at a time.
      if (uint64_t word;
          pos + 8 <= chunkEnd && (std::memcpy(&word, in + pos, 8), (word & 0x8080808080808080ull) == 0)) {
        std::memcpy(out, in + pos, 8);
        out += 8;
        pos += 8;
        continue;
      }
      const uint32_t s = step[pos - chunk];
      if constexpr (!std::is_null_pointer_v<Longer>) {
        if (s == StepTable::kLonger) {
          pos = longer(pos, out);
          continue;
        }
      }
      out = Cp936Encoder::WriteUnit(static_cast<uint16_t>(s), out);
      pos += s >> StepTable::kLengthShift;
    }
  }
  return pos;
}

bool Within(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Each decoder converts the characters that start in [pos, stop) and returns
// where it stopped (at or a few bytes after `stop`). `end` is the end of the
// whole input; `out` has room for kMaxExpansion times the bytes read.
struct Utf8Decoder {
  static constexpr size_t kMaxExpansion = 1;  // no character is longer in CP936

  // The range the second byte of a sequence led by `b` must fall in.
  static bool SecondByteFits(unsigned char b, unsigned char second) {
    const unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    return Within(second, lo, hi);
  }

  static const StepTable& Steps() {
    static const StepTable steps([](unsigned char b, unsigned char next) {
      if (b < 0x80) return StepTable::Step(b, 1);
      if (Within(b, 0xC2, 0xDF) && SecondByteFits(b, next))
        return StepTable::Step(Cp936Encoder::Get().Unit((b & 0x1F) << 6 | (next & 0x3F)), 2);
      if (Within(b, 0xE0, 0xF4) && SecondByteFits(b, next)) return StepTable::kLonger;
      return StepTable::Step('?', 1);  // not a character: U+FFFD, and the next byte read afresh
    });
    return steps;
  }

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder& encoder) {
    return WalkSteps(
        Steps(), [&](size_t at, char*& o) { return Longer(in, at, end, o, encoder); }, in, pos, stop, end,
        out);
  }

  // A character of three or four bytes whose lead and second byte fit; a
  // later byte that does not ends it as one U+FFFD and is read afresh.
  static size_t Longer(Bytes in, size_t pos, size_t end, char*& out, const Cp936Encoder& encoder) {
    const unsigned char b = in[pos];
    const int needed = b >= 0xF0 ? 3 : 2;
    char32_t cp = b & (b >= 0xF0 ? 0x07 : 0x0F);
    size_t next = pos + 1;
    for (int i = 0; i < needed; ++i, ++next) {
      if (next >= end || (i > 0 && (in[next] < 0x80 || in[next] > 0xBF))) {
        out = encoder.Write(kReplacement, out);
        return next;
      }
      cp = cp << 6 | (in[next] & 0x3F);
    }
    out = encoder.Write(cp, out);
    return next;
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

  static const StepTable& Steps() {
    static const StepTable steps([](unsigned char b, unsigned char next) {
      if (b <= 0x80) return StepTable::Step(b, 1);  // ASCII, and the euro sign, at 0x80 in CP936 too
      if (b == 0xFF) return StepTable::Step('?', 1);
      if (Within(next, 0x30, 0x39)) return StepTable::kLonger;  // perhaps four bytes
      if (Cp936Encoder::Get().HoldsPair(b, next))
        return StepTable::Step(static_cast<uint16_t>(next << 8 | b), 2);
      // Not a character: an ASCII second byte (or the end) is read afresh.
      return StepTable::Step('?', next < 0x80 ? 1 : 2);
    });
    return steps;
  }

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder&) {
    return WalkSteps(
        Steps(), [&](size_t at, char*& o) { return FourBytes(in, at, end, o); }, in, pos, stop, end, out);
  }

  // A lead byte and a digit: four bytes when a lead byte and a digit follow,
  // all of them one "?"; a sequence cut short by the end of the input is one
  // "?" too; otherwise only the lead byte is in error.
  static size_t FourBytes(Bytes in, size_t pos, size_t end, char*& out) {
    *out++ = '?';
    if (pos + 2 >= end) return end;
    if (!Within(in[pos + 2], 0x81, 0xFE)) return pos + 1;
    if (pos + 3 >= end) return end;
    return Within(in[pos + 3], 0x30, 0x39) ? pos + 4 : pos + 1;
  }
};

// Single- and double-byte character sets, straight through their steps.
struct TableDecoder {
  static constexpr size_t kMaxExpansion = 2;  // a one-byte character may take two in CP936
  const StepTable& steps;

  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, char*& out, const Cp936Encoder&) {
    return WalkSteps(steps, nullptr, in, pos, stop, end, out);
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
        const char32_t cp =
            pos + 1 < end && b >= 0x21 && b <= 0x7E && in[pos + 1] >= 0x21 && in[pos + 1] <= 0x7E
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
  // Room is reserved once, for the most the whole input can give or for the
  // bound plus one block, whichever is less, and the spare byte the encoder
  // may store past the last character. Reserving takes address space only:
  // memory is touched a block at a time as the text is written, so a page
  // whose text is shorter than the worst case never costs the worst case.
  constexpr size_t kExpansion = Decoder::kMaxExpansion;
  out.clear();
  out.reserve(std::min(kExpansion * (end + kMaxSequenceBytes),
                       limits.maxOutputBytes + kExpansion * (kBlockBytes + kMaxSequenceBytes)) +
              1);
  size_t written = 0, pos = 0;
  while (pos < end) {
    const size_t stop = std::min(end, pos + kBlockBytes);
    out.resize(written + kExpansion * (stop - pos + kMaxSequenceBytes) + 1);
    char* const begin = out.data();
    char* next = begin + written;
    pos = decoder.Run(in, pos, stop, end, next, encoder);
    written = static_cast<size_t>(next - begin);
    if (written > limits.maxOutputBytes) {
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
  out.resize(written);
  if (const size_t nul = out.find('\0'); nul != Text::npos) out.resize(nul);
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
      return Convert(CutAtNul(bytes), TableDecoder{StepTableFor(charset.iconvName)}, limits, out);
    case CharsetFamily::Iso2022Jp: return Convert(CutAtNul(bytes), Iso2022JpDecoder{}, limits, out);
    case CharsetFamily::UserDefined: return Convert(CutAtNul(bytes), UserDefinedDecoder{}, limits, out);
    case CharsetFamily::Replacement:
      out.assign(bytes.empty() ? 0 : 1, '?');
      return ConversionStatus::Converted;
  }
  return ConversionStatus::Converted;
}

}  // namespace lichuan
