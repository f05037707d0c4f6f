#include "encoding/charset_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "encoding/charset_families.h"
#include "encoding/code_page_tables.h"
#include "encoding/encoding_indexes.h"
#include "text/ascii.h"

namespace lichuan {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Input is converted in blocks of this size, between which the output bound
// and the deadline are checked.
constexpr size_t kBlockBytes = 256 * 1024;
// Leeway past a block's end for a character that straddles it.
constexpr size_t kMaxSequenceBytes = 8;

using Bytes = const unsigned char*;

bool Within(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Where decoded characters go. A step table holds each character as its
// sink stores it, so that the walk does one look-up per character.
struct Cp936Sink {
  static constexpr StepSink kSteps = StepSink::Cp936;
  char* out;
  void Put(uint32_t unit) { out = Cp936::WriteUnit(static_cast<uint16_t>(unit), out); }
  void CodePoint(char32_t cp) { Put(Cp936::Get().Unit(cp)); }
  void Ascii8(Bytes in) {
    uint64_t word;
    std::memcpy(&word, in, 8);
    std::memcpy(out, &word, 8);
    out += 8;
  }
};

struct CodePointSink {
  static constexpr StepSink kSteps = StepSink::CodePoint;
  char32_t* out;
  void Put(uint32_t cp) { *out++ = cp; }
  void CodePoint(char32_t cp) { *out++ = cp; }
  void Ascii8(Bytes in) {
    for (int i = 0; i < 8; ++i) *out++ = in[i];
  }
};

// The character of each byte of a one-byte charset as the sink holds it.
template <typename Sink>
const uint32_t* SingleByteValuesFor(const Charset& charset) {
  size_t row = compiled_tables::kUserDefinedRow;
  if (charset.family == CharsetFamily::SingleByte) {
    const encoding_index::SingleByteIndex* index = encoding_index::SingleByte(charset.name);
    row = index != nullptr ? static_cast<size_t>(index - encoding_index::SingleByteIndexes().data())
                           : compiled_tables::kNoIndexRow;
  }
  return compiled_tables::kSingleByteValues[static_cast<size_t>(Sink::kSteps)][row];
}

bool IsAscii(Bytes in, size_t length) {
  return lichuan::IsAscii(std::string_view(reinterpret_cast<const char*>(in), length));
}

// Passes the run of ASCII that starts at `pos`, eight bytes at a time, and
// returns where it stopped: the text is ASCII there too, byte for byte. In
// place, before the text has become shorter than the input, it is already
// where it belongs and is only read, 32 bytes at a time.
template <typename Sink>
size_t AsciiRun(Bytes in, size_t pos, size_t stop, Sink& sink) {
  if constexpr (std::is_same_v<Sink, Cp936Sink>) {
    if (sink.out == reinterpret_cast<const char*>(in + pos)) {
      const size_t start = pos;
      while (pos + 32 <= stop && IsAscii(in + pos, 32)) pos += 32;
      while (pos + 8 <= stop && IsAscii(in + pos, 8)) pos += 8;
      sink.out += pos - start;
      return pos;
    }
  }
  while (pos + 8 <= stop && IsAscii(in + pos, 8)) {
    sink.Ascii8(in + pos);
    pos += 8;
  }
  return pos;
}

// Converts the characters that start in [pos, stop) by their steps; a step
// marked kLonger is finished by `longer(pos, sink)`, which returns where the
// character (or error) ended. Runs of ASCII pass a word at a time. Where
// other characters begin, the steps are looked up a chunk at a time, for
// every byte at once, before the characters are walked: the walk then waits
// only on a small array in the L1 cache from one character to the next, and
// takes a branch it cannot predict only where longer characters mix with the
// rest. An ASCII byte is its own step in every table, so a block of ASCII
// within a chunk needs no look-up. The walk never writes past the byte it
// reads, so the sink may write into the input itself when no character
// becomes longer.
template <typename Sink, typename Longer>
size_t WalkSteps(const StepTable& table, Longer longer, Bytes in, size_t pos, size_t stop, size_t end,
                 Sink& sink) {
  constexpr size_t kChunkBytes = 512, kAsciiBlockBytes = 64;
  while (pos < stop) {
    pos = AsciiRun(in, pos, stop, sink);
    if (pos >= stop) break;
    const size_t chunk = pos, chunkEnd = std::min(stop, chunk + kChunkBytes);
    uint32_t step[kChunkBytes];
    for (size_t block = chunk; block < chunkEnd; block += kAsciiBlockBytes) {
      const size_t blockEnd = std::min(chunkEnd, block + kAsciiBlockBytes);
      if (blockEnd - block == kAsciiBlockBytes && IsAscii(in + block, kAsciiBlockBytes)) {
        for (size_t i = block; i < blockEnd; ++i) step[i - chunk] = StepTable::Step(in[i], 1);
      } else {
        for (size_t i = block; i < blockEnd; ++i)
          step[i - chunk] = table.At(in[i], i + 1 < end ? in[i + 1] : 0);
      }
    }
    while (pos < chunkEnd) {
      if (pos + 8 <= chunkEnd && IsAscii(in + pos, 8)) {
        sink.Ascii8(in + pos);
        pos += 8;
        continue;
      }
      const uint32_t s = step[pos - chunk];
      if (s == StepTable::kLonger) {
        pos = longer(pos, sink);
        continue;
      }
      sink.Put(StepTable::Value(s));
      pos += StepTable::Length(s);
    }
  }
  return pos;
}

// The longer characters of each byte-oriented charset, step by step as the
// Standard decodes them. Each starts at a lead byte whose step is kLonger
// and returns where the next character starts; bytes the Standard
// "prepends" to the input after an error are simply not passed.
template <typename Sink>
struct LongerCharacters {
  Bytes in;
  size_t end;

  // UTF-8 of three or four bytes whose lead and second byte fit; a later
  // byte that does not ends it as one error and is read afresh.
  size_t Utf8(size_t pos, Sink& sink) const {
    const unsigned char b = in[pos];
    if (b < 0xF0 && pos + 2 < end && Within(in[pos + 2], 0x80, 0xBF)) {  // three bytes, the usual case
      sink.CodePoint(
          static_cast<char32_t>((b & 0x0F) << 12 | (in[pos + 1] & 0x3F) << 6 | (in[pos + 2] & 0x3F)));
      return pos + 3;
    }
    const int needed = b >= 0xF0 ? 3 : 2;
    char32_t cp = b & (b >= 0xF0 ? 0x07 : 0x0F);
    size_t next = pos + 1;
    for (int i = 0; i < needed; ++i, ++next) {
      if (next >= end || (i > 0 && !Within(in[next], 0x80, 0xBF))) {
        sink.CodePoint(kReplacement);
        return next;
      }
      cp = cp << 6 | (in[next] & 0x3F);
    }
    sink.CodePoint(cp);
    return next;
  }

  // gb18030's four-byte form: a lead byte, a digit, a byte of 0x81-0xFE and
  // a digit. A third or fourth byte out of range is an error after which
  // everything but the lead byte is read again; the end of the input is one
  // error for all that is pending.
  size_t Gb18030(size_t pos, Sink& sink) const {
    if (pos + 2 >= end) return sink.CodePoint(kReplacement), end;
    if (!Within(in[pos + 2], 0x81, 0xFE)) return sink.CodePoint(kReplacement), pos + 1;
    if (pos + 3 >= end) return sink.CodePoint(kReplacement), end;
    if (!Within(in[pos + 3], 0x30, 0x39)) return sink.CodePoint(kReplacement), pos + 1;
    const uint32_t pointer = (in[pos] - 0x81) * (10 * 126 * 10) + (in[pos + 1] - 0x30) * (10 * 126) +
                             (in[pos + 2] - 0x81) * 10 + (in[pos + 3] - 0x30);
    const char32_t cp = encoding_index::Gb18030RangesCodePoint(pointer);
    sink.CodePoint(cp != 0 ? cp : kReplacement);
    return pos + 4;
  }

  // EUC-JP's JIS X 0212 form: 0x8F, then two bytes of 0xA1-0xFE.
  size_t EucJp(size_t pos, Sink& sink) const {
    if (pos + 2 >= end) return sink.CodePoint(kReplacement), end;
    const unsigned char lead = in[pos + 1], trail = in[pos + 2];
    const char32_t cp =
        Within(trail, 0xA1, 0xFE) ? encoding_index::Jis0212((lead - 0xA1) * 94 + trail - 0xA1) : 0;
    if (cp != 0) return sink.CodePoint(cp), pos + 3;
    sink.CodePoint(kReplacement);
    return trail < 0x80 ? pos + 2 : pos + 3;
  }

  // The four Big5 pairs that stand for a letter and a combining mark.
  size_t Big5(size_t pos, Sink& sink) const {
    const unsigned char trail = in[pos + 1];
    const uint32_t pointer = (in[pos] - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62);
    sink.CodePoint(pointer < 1164 ? 0x00CA : 0x00EA);
    sink.CodePoint(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
    return pos + 2;
  }
};

// Each decoder converts the characters that start in [pos, stop) and returns
// where it stopped (at or a few bytes after `stop`). `end` is the end of the
// whole input.

// A byte-oriented charset, by its step table; the kind says which longer
// characters it has.
template <DecoderKind kKind>
struct StepDecoder {
  const Charset& charset;

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    const StepTable steps{Sink::kSteps, RowOf(charset.family).steps};
    const LongerCharacters<Sink> longer{in, end};
    const auto walk = [&](auto longerCharacter) {
      return WalkSteps(steps, longerCharacter, in, pos, stop, end, sink);
    };
    if constexpr (kKind == DecoderKind::Utf8Steps)
      return walk([&](size_t at, Sink& s) { return longer.Utf8(at, s); });
    else if constexpr (kKind == DecoderKind::Gb18030Steps)
      return walk([&](size_t at, Sink& s) { return longer.Gb18030(at, s); });
    else if constexpr (kKind == DecoderKind::EucJpSteps)
      return walk([&](size_t at, Sink& s) { return longer.EucJp(at, s); });
    else if constexpr (kKind == DecoderKind::Big5Steps)
      return walk([&](size_t at, Sink& s) { return longer.Big5(at, s); });
    else  // no step is kLonger
      return walk([](size_t at, Sink&) { return at + 1; });
  }
};

// One byte, one character: a table of 256 and no lengths.
struct SingleByteDecoder {
  const Charset& charset;

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t, Sink& sink) {
    const uint32_t* const units = SingleByteValuesFor<Sink>(charset);
    while (pos < stop) {
      pos = AsciiRun(in, pos, stop, sink);
      for (const size_t runEnd = std::min(stop, pos + 64); pos < runEnd; ++pos) sink.Put(units[in[pos]]);
    }
    return pos;
  }
};

// UTF-16, a code unit of two bytes at a time. A lead surrogate pairs with a
// trail one; otherwise it is an error and the unit after it is read afresh.
// At the end of the input, whatever is pending is one error.
template <bool kBigEndian>
struct Utf16Decoder {
  bool sawNul = false;
  bool stopAtNul = false;

  char16_t Unit(Bytes in, size_t at) const {
    return kBigEndian ? static_cast<char16_t>(in[at] << 8 | in[at + 1])
                      : static_cast<char16_t>(in[at + 1] << 8 | in[at]);
  }

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    while (pos < stop && !sawNul) {
      if (pos + 1 >= end) {  // an odd byte at the end
        sink.CodePoint(kReplacement);
        return end;
      }
      const char16_t unit = Unit(in, pos);
      pos += 2;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (pos + 1 >= end) {  // the end, perhaps after one more byte
          sink.CodePoint(kReplacement);
          return end;
        }
        const char16_t trail = Unit(in, pos);
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
          pos += 2;
          sink.CodePoint(0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
        } else {
          sink.CodePoint(kReplacement);
        }
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        sink.CodePoint(kReplacement);
      } else {
        sink.CodePoint(unit);
        sawNul = unit == 0 && stopAtNul;
      }
    }
    return pos;
  }
};

// ISO-2022-JP, the Standard's state machine byte by byte. Escape sequences
// switch between ASCII, JIS X 0201 Roman, half-width katakana and JIS X 0208;
// two switches with nothing between them make the second an error.
struct Iso2022JpDecoder {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  State state = State::Ascii, outputState = State::Ascii;
  unsigned char lead = 0;
  bool output = false;  // the Standard's "output flag": an escape sequence was the last thing read

  template <typename Sink>
  void Error(Sink& sink) {
    sink.CodePoint(kReplacement);
  }

  // Reads the byte at `i` and returns where to read next: before `i` when
  // the Standard prepends bytes it had already read.
  template <typename Sink>
  size_t Byte(Bytes in, size_t i, Sink& sink) {
    const unsigned char b = in[i];
    const bool plain = b <= 0x7F && b != 0x0E && b != 0x0F && b != 0x1B;
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        if (b == 0x1B) {
          state = State::EscapeStart;
          return i + 1;
        }
        output = false;
        if (state == State::Ascii && plain) {
          sink.CodePoint(b);
        } else if (state == State::Roman && plain) {
          sink.CodePoint(b == 0x5C ? 0x00A5 : b == 0x7E ? 0x203E : b);
        } else if (state == State::Katakana && Within(b, 0x21, 0x5F)) {
          sink.CodePoint(0xFF61 - 0x21 + b);
        } else if (state == State::LeadByte && Within(b, 0x21, 0x7E)) {
          lead = b;
          state = State::TrailByte;
        } else {
          Error(sink);
        }
        return i + 1;
      case State::TrailByte:
        if (b == 0x1B) {
          state = State::EscapeStart;
          Error(sink);
          return i + 1;
        }
        state = State::LeadByte;
        if (const char32_t cp =
                Within(b, 0x21, 0x7E) ? encoding_index::Jis0208((lead - 0x21) * 94 + b - 0x21) : 0)
          sink.CodePoint(cp);
        else
          Error(sink);
        return i + 1;
      case State::EscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = State::Escape;
          return i + 1;
        }
        output = false;
        state = outputState;
        Error(sink);
        return i;  // the byte is read again
      case State::Escape: {
        const unsigned char escapeLead = lead;
        lead = 0;
        State next = State::Escape;  // none
        if (escapeLead == 0x28 && b == 0x42) next = State::Ascii;
        if (escapeLead == 0x28 && b == 0x4A) next = State::Roman;
        if (escapeLead == 0x28 && b == 0x49) next = State::Katakana;
        if (escapeLead == 0x24 && (b == 0x40 || b == 0x42)) next = State::LeadByte;
        if (next != State::Escape) {
          state = outputState = next;
          if (output) Error(sink);
          output = true;
          return i + 1;
        }
        output = false;
        state = outputState;
        Error(sink);
        return i - 1;  // both bytes of the escape are read again
      }
    }
    return i + 1;
  }

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    while (pos < stop) {
      // The common cases first: a JIS X 0208 pair whole, an ASCII byte.
      const unsigned char b = in[pos];
      if (state == State::LeadByte && Within(b, 0x21, 0x7E) && pos + 1 < end &&
          Within(in[pos + 1], 0x21, 0x7E)) {
        output = false;
        const char32_t cp = encoding_index::Jis0208((b - 0x21) * 94 + in[pos + 1] - 0x21);
        sink.CodePoint(cp != 0 ? cp : kReplacement);
        pos += 2;
      } else if (state == State::Ascii && b <= 0x7F && b != 0x0E && b != 0x0F && b != 0x1B) {
        output = false;
        sink.Put(b);  // ASCII is itself in every sink
        ++pos;
      } else {
        pos = Byte(in, pos, sink);
      }
    }
    if (pos < end) return pos;
    // The end of the input, in whatever state it leaves.
    for (;;) {
      switch (state) {
        case State::TrailByte:
          state = State::LeadByte;
          Error(sink);
          return end;
        case State::EscapeStart:
          output = false;
          state = outputState;
          Error(sink);
          return end;
        case State::Escape:  // the escape's first byte is read again, then the end
          lead = 0;
          output = false;
          state = outputState;
          Error(sink);
          Byte(in, end - 1, sink);
          continue;
        default: return end;
      }
    }
  }
};

struct ReplacementDecoder {
  template <typename Sink>
  size_t Run(Bytes, size_t pos, size_t, size_t end, Sink& sink) {
    if (pos < end) sink.CodePoint(kReplacement);
    return end;
  }
};

// Calls `use` with the decoder of `charset`, and how many bytes of CP936 at
// most one byte of input becomes through it.
template <typename Use>
auto WithDecoder(const Charset& charset, Use use) {
  const CharsetFamilyRow& row = RowOf(charset.family);
  const size_t expansion = row.inPlace ? 1 : 2;
  switch (row.decoder) {
    case DecoderKind::Utf8Steps: return use(StepDecoder<DecoderKind::Utf8Steps>{charset}, expansion);
    case DecoderKind::Gb18030Steps: return use(StepDecoder<DecoderKind::Gb18030Steps>{charset}, expansion);
    case DecoderKind::Big5Steps: return use(StepDecoder<DecoderKind::Big5Steps>{charset}, expansion);
    case DecoderKind::EucJpSteps: return use(StepDecoder<DecoderKind::EucJpSteps>{charset}, expansion);
    case DecoderKind::PairSteps: return use(StepDecoder<DecoderKind::PairSteps>{charset}, expansion);
    case DecoderKind::SingleByte: return use(SingleByteDecoder{charset}, expansion);
    case DecoderKind::Utf16Le: return use(Utf16Decoder<false>{}, expansion);
    case DecoderKind::Utf16Be: return use(Utf16Decoder<true>{}, expansion);
    case DecoderKind::Iso2022Jp: return use(Iso2022JpDecoder{}, expansion);
    case DecoderKind::Replacement: break;
  }
  return use(ReplacementDecoder{}, expansion);
}

// Runs `decoder` over [pos, end) a block at a time, `prepare(pos, stop,
// written)` making room for each block and returning where the text is (it
// may move). Sets `written` to the length of the text; returns Converted, or
// the reason it stopped.
template <typename Decoder, typename Prepare>
ConversionStatus RunBlocks(Bytes in, size_t pos, size_t end, Decoder& decoder, const ConversionLimits& limits,
                           Prepare prepare, size_t& written) {
  written = 0;
  while (pos < end) {
    const size_t stop = std::min(end, pos + kBlockBytes);
    char* const begin = prepare(pos, stop, written);
    Cp936Sink sink{begin + written};
    pos = decoder.Run(in, pos, stop, end, sink);
    written = static_cast<size_t>(sink.out - begin);
    if (written > limits.maxOutputBytes) return ConversionStatus::TooLarge;
    if (pos < end && std::chrono::steady_clock::now() > limits.deadline) return ConversionStatus::TimedOut;
    if constexpr (requires { decoder.sawNul; })
      if (decoder.sawNul) break;
  }
  return ConversionStatus::Converted;
}

// The text ends at its first NUL.
void EndAtNul(Text& text, size_t written) {
  text.resize(written);
  if (const size_t nul = text.find('\0'); nul != Text::npos) text.resize(nul);
}

template <typename Decoder>
ConversionStatus Convert(std::string_view bytes, Decoder decoder, size_t expansion,
                         const ConversionLimits& limits, Text& out) {
  const size_t end = bytes.size();
  // Room is reserved once, for the most the whole input can give or for the
  // bound plus one block, whichever is less, and the spare byte the encoder
  // may store past the last character. Reserving takes address space only:
  // memory is touched a block at a time as the text is written, so a page
  // whose text is shorter than the worst case never costs the worst case.
  out.clear();
  out.reserve(std::min(expansion * (end + kMaxSequenceBytes),
                       limits.maxOutputBytes + expansion * (kBlockBytes + kMaxSequenceBytes)) +
              1);
  size_t written = 0;
  const ConversionStatus status = RunBlocks(
      reinterpret_cast<Bytes>(bytes.data()), 0, end, decoder, limits,
      [&](size_t pos, size_t stop, size_t done) {
        out.resize(done + expansion * (stop - pos + kMaxSequenceBytes) + 1);
        return out.data();
      },
      written);
  if (status != ConversionStatus::Converted) {
    out.clear();
    return status;
  }
  EndAtNul(out, written);
  return status;
}

// `bytes` up to and including the first zero byte, where a zero byte is
// always NUL; otherwise all of `bytes`.
std::string_view UpToNul(std::string_view bytes, CharsetFamily family) {
  if (const size_t nul = bytes.find('\0'); RowOf(family).zeroIsNul && nul != std::string_view::npos)
    return bytes.substr(0, nul + 1);
  return bytes;
}

}  // namespace

ConversionStatus ConvertToCp936InPlace(std::string& page, size_t from, const Charset& charset,
                                       const ConversionLimits& limits) {
  return WithDecoder(charset, [&](auto decoder, size_t expansion) {
    if constexpr (requires { decoder.stopAtNul; }) decoder.stopAtNul = true;
    if (expansion > 1) {  // a second buffer, then the page's is given back
      Text out;
      const ConversionStatus status = Convert(UpToNul(std::string_view(page).substr(from), charset.family),
                                              decoder, expansion, limits, out);
      page.swap(out);
      return status;
    }
    // No character becomes longer: the text is written over the bytes it
    // came from, never past the byte being read.
    const size_t end = from + UpToNul(std::string_view(page).substr(from), charset.family).size();
    size_t written = 0;
    const ConversionStatus status = RunBlocks(
        reinterpret_cast<Bytes>(page.data()), from, end, decoder, limits,
        [&](size_t, size_t, size_t) { return page.data(); }, written);
    if (status != ConversionStatus::Converted) {
      page.clear();
      return status;
    }
    EndAtNul(page, written);
    return status;
  });
}

std::u32string DecodeToCodePoints(std::string_view bytes, const Charset& charset) {
  // No byte gives more than two code points.
  std::u32string out(2 * bytes.size() + kMaxSequenceBytes, U'\0');
  CodePointSink sink{out.data()};
  WithDecoder(charset, [&](auto decoder, size_t) {
    return decoder.Run(reinterpret_cast<Bytes>(bytes.data()), 0, bytes.size(), bytes.size(), sink);
  });
  out.resize(static_cast<size_t>(sink.out - out.data()));
  return out;
}

}  // namespace lichuan
