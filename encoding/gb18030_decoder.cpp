// gbk and gb18030, one decoder, by its step table: a character of one or two
// bytes is a step, the four-byte form is read here.

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"
#include "encoding/encoding_indexes.h"

namespace lichuan::decoders {
namespace {

// gb18030's four-byte form: a lead byte, a digit, a byte of 0x81-0xFE and a
// digit. A third or fourth byte out of range is an error after which
// everything but the lead byte is read again; the end of the input is one
// error for all that is pending.
struct Gb18030Longer {
  template <typename Sink>
  static size_t Read(Bytes in, size_t end, size_t pos, Sink& sink) {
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
};

}  // namespace

std::unique_ptr<Decoder> Gb18030Decoder(const Charset& charset) {
  return MakeDecoder(StepDecoder<Gb18030Longer>{RowOf(charset.family).steps});
}

}  // namespace lichuan::decoders
