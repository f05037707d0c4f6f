// The block driver: a page's bytes fed through the decoder of its charset's
// family a block at a time, into CP936 in place or into a second buffer,
// with the output bound and the deadline checked between blocks. The
// decoders themselves are in a file a family (charset_decoders.h).

#include "encoding/charset_conversion.h"

#include <algorithm>
#include <memory>
#include <string>

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"

namespace lichuan {
namespace {

using decoders::Bytes;
using decoders::Decoder;

// Input is converted in blocks of this size, between which the output bound
// and the deadline are checked.
constexpr size_t kBlockBytes = 256 * 1024;
// Leeway past a block's end for a character that straddles it.
constexpr size_t kMaxSequenceBytes = 8;

// The decoder of `charset`'s family.
std::unique_ptr<Decoder> DecoderFor(const Charset& charset) {
  switch (RowOf(charset.family).decoder) {
    case DecoderKind::Utf8Steps: return decoders::Utf8Decoder(charset);
    case DecoderKind::Gb18030Steps: return decoders::Gb18030Decoder(charset);
    case DecoderKind::Big5Steps: return decoders::Big5Decoder(charset);
    case DecoderKind::EucJpSteps: return decoders::EucJpDecoder(charset);
    case DecoderKind::PairSteps: return decoders::PairStepDecoder(charset);
    case DecoderKind::SingleByte: return decoders::SingleByteDecoder(charset);
    case DecoderKind::Utf16Le: return decoders::Utf16LeDecoder();
    case DecoderKind::Utf16Be: return decoders::Utf16BeDecoder();
    case DecoderKind::Iso2022Jp: return decoders::Iso2022JpDecoder();
    case DecoderKind::Replacement: break;
  }
  return decoders::ReplacementDecoder();
}

// How many bytes of CP936 at most one byte of input becomes.
size_t ExpansionOf(const Charset& charset) { return RowOf(charset.family).inPlace ? 1 : 2; }

// Runs `decoder` over [pos, end) a block at a time, `prepare(pos, stop,
// written)` making room for each block and returning where the text is (it
// may move). Sets `written` to the length of the text; returns Converted, or
// the reason it stopped.
template <typename Prepare>
ConversionStatus RunBlocks(Bytes in, size_t pos, size_t end, Decoder& decoder, const ConversionLimits& limits,
                           Prepare prepare, size_t& written) {
  written = 0;
  while (pos < end) {
    const size_t stop = std::min(end, pos + kBlockBytes);
    char* const begin = prepare(pos, stop, written);
    decoders::Cp936Sink sink{begin + written};
    pos = decoder.Run(in, pos, stop, end, sink);
    written = static_cast<size_t>(sink.out - begin);
    if (written > limits.maxOutputBytes) return ConversionStatus::TooLarge;
    if (pos < end && std::chrono::steady_clock::now() > limits.deadline) return ConversionStatus::TimedOut;
    if (decoder.SawNul()) break;
  }
  return ConversionStatus::Converted;
}

// The text ends at its first NUL.
void EndAtNul(Text& text, size_t written) {
  text.resize(written);
  if (const size_t nul = text.find('\0'); nul != Text::npos) text.resize(nul);
}

ConversionStatus Convert(std::string_view bytes, Decoder& decoder, size_t expansion,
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
  const std::unique_ptr<Decoder> decoder = DecoderFor(charset);
  decoder->StopAtNul();
  const size_t expansion = ExpansionOf(charset);
  if (expansion > 1) {  // a second buffer, then the page's is given back
    Text out;
    const ConversionStatus status = Convert(UpToNul(std::string_view(page).substr(from), charset.family),
                                            *decoder, expansion, limits, out);
    page.swap(out);
    return status;
  }
  // No character becomes longer: the text is written over the bytes it
  // came from, never past the byte being read.
  const size_t end = from + UpToNul(std::string_view(page).substr(from), charset.family).size();
  size_t written = 0;
  const ConversionStatus status = RunBlocks(
      reinterpret_cast<Bytes>(page.data()), from, end, *decoder, limits,
      [&](size_t, size_t, size_t) { return page.data(); }, written);
  if (status != ConversionStatus::Converted) {
    page.clear();
    return status;
  }
  EndAtNul(page, written);
  return status;
}

std::u32string DecodeToCodePoints(std::string_view bytes, const Charset& charset) {
  // No byte gives more than two code points.
  std::u32string out(2 * bytes.size() + kMaxSequenceBytes, U'\0');
  decoders::CodePointSink sink{out.data()};
  DecoderFor(charset)->Run(reinterpret_cast<Bytes>(bytes.data()), 0, bytes.size(), bytes.size(), sink);
  out.resize(static_cast<size_t>(sink.out - out.data()));
  return out;
}

}  // namespace lichuan
