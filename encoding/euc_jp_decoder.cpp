// EUC-JP, by its step table: a character of one or two bytes is a step, the
// three-byte JIS X 0212 form is read here.

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"
#include "encoding/encoding_indexes.h"

namespace lichuan::decoders {
namespace {

// EUC-JP's JIS X 0212 form: 0x8F, then two bytes of 0xA1-0xFE.
struct EucJpLonger {
  template <typename Sink>
  static size_t Read(Bytes in, size_t end, size_t pos, Sink& sink) {
    if (pos + 2 >= end) return sink.CodePoint(kReplacement), end;
    const unsigned char lead = in[pos + 1], trail = in[pos + 2];
    const char32_t cp =
        Within(trail, 0xA1, 0xFE) ? encoding_index::Jis0212((lead - 0xA1) * 94 + trail - 0xA1) : 0;
    if (cp != 0) return sink.CodePoint(cp), pos + 3;
    sink.CodePoint(kReplacement);
    return trail < 0x80 ? pos + 2 : pos + 3;
  }
};

}  // namespace

std::unique_ptr<Decoder> EucJpDecoder(const Charset& charset) {
  return MakeDecoder(StepDecoder<EucJpLonger>{RowOf(charset.family).steps});
}

}  // namespace lichuan::decoders
