#pragma once
// What the page decoders share, one file a family of charsets (the families
// of charset_families.h): where a decoder puts the characters it reads (a
// CP936 sink or a code point sink), the walk over a step table with its
// ASCII fast path, and the interface the block driver of
// charset_conversion.cpp runs each of them through. The walk and the sinks
// are inline so that each decoder's loop is compiled whole in its own file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

#include "encoding/charset_conversion.h"
#include "encoding/code_page_tables.h"
#include "text/ascii.h"

namespace lichuan::decoders {

// What a decoding error becomes.
inline constexpr char32_t kReplacement = 0xFFFD;

using Bytes = const unsigned char*;

constexpr bool Within(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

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

inline bool IsAscii(Bytes in, size_t length) {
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

// A decoder as the block driver runs it. Run converts the characters that
// start in [pos, stop) and returns where it stopped (at or a few bytes after
// `stop`); `end` is the end of the whole input, and what a decoder keeps
// between calls (a state, a pending byte) carries from one block to the next.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Cp936Sink& sink) = 0;
  virtual size_t Run(Bytes in, size_t pos, size_t stop, size_t end, CodePointSink& sink) = 0;
  // For a charset in which a zero byte need not be NUL: from now on, stop at
  // the first NUL decoded, and say whether one was.
  virtual void StopAtNul() {}
  virtual bool SawNul() const { return false; }
};

// A family's decoder, whose templated Run(in, pos, stop, end, sink) is
// compiled for both sinks in the family's own file. The sink is copied in
// and out so that the loop keeps it in a register.
template <typename Family>
class DecoderOf final : public Decoder {
 public:
  explicit DecoderOf(Family family) : family_(family) {}
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Cp936Sink& sink) override {
    return RunWith(in, pos, stop, end, sink);
  }
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, CodePointSink& sink) override {
    return RunWith(in, pos, stop, end, sink);
  }
  void StopAtNul() override {
    if constexpr (requires { family_.stopAtNul; }) family_.stopAtNul = true;
  }
  bool SawNul() const override {
    if constexpr (requires { family_.sawNul; })
      return family_.sawNul;
    else
      return false;
  }

 private:
  template <typename Sink>
  size_t RunWith(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    Sink local = sink;
    pos = family_.Run(in, pos, stop, end, local);
    sink = local;
    return pos;
  }
  Family family_;
};

template <typename Family>
std::unique_ptr<Decoder> MakeDecoder(Family family) {
  return std::make_unique<DecoderOf<Family>>(family);
}

// A byte-oriented charset by its step table (`charset`'s family's), whose
// longer characters `Longer::Read(in, end, pos, sink)` reads.
template <typename Longer>
struct StepDecoder {
  StepCharset charset;

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    const StepTable steps{Sink::kSteps, charset};
    return WalkSteps(
        steps, [in, end](size_t at, Sink& s) { return Longer::Read(in, end, at, s); }, in, pos, stop, end,
        sink);
  }
};

// The decoder of each family, in its own file; `charset` is of that family.
std::unique_ptr<Decoder> Utf8Decoder(const Charset& charset);        // utf8_decoder.cpp
std::unique_ptr<Decoder> Gb18030Decoder(const Charset& charset);     // gb18030_decoder.cpp
std::unique_ptr<Decoder> Big5Decoder(const Charset& charset);        // big5_decoder.cpp
std::unique_ptr<Decoder> EucJpDecoder(const Charset& charset);       // euc_jp_decoder.cpp
std::unique_ptr<Decoder> PairStepDecoder(const Charset& charset);    // pair_step_decoder.cpp
std::unique_ptr<Decoder> SingleByteDecoder(const Charset& charset);  // single_byte_decoder.cpp
std::unique_ptr<Decoder> Utf16LeDecoder();                           // utf16_decoder.cpp
std::unique_ptr<Decoder> Utf16BeDecoder();                           // utf16_decoder.cpp
std::unique_ptr<Decoder> Iso2022JpDecoder();                         // iso_2022_jp_decoder.cpp
std::unique_ptr<Decoder> ReplacementDecoder();                       // replacement_decoder.cpp

}  // namespace lichuan::decoders
