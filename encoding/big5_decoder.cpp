// Big5, by its step table: every pair is a step but the four that stand for
// two code points, read here.

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"

namespace lichuan::decoders {
namespace {

// The four Big5 pairs that stand for a letter and a combining mark.
struct Big5Longer {
  template <typename Sink>
  static size_t Read(Bytes in, size_t, size_t pos, Sink& sink) {
    const unsigned char trail = in[pos + 1];
    const uint32_t pointer = (in[pos] - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62);
    sink.CodePoint(pointer < 1164 ? 0x00CA : 0x00EA);
    sink.CodePoint(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
    return pos + 2;
  }
};

}  // namespace

std::unique_ptr<Decoder> Big5Decoder(const Charset& charset) {
  return MakeDecoder(StepDecoder<Big5Longer>{RowOf(charset.family).steps});
}

}  // namespace lichuan::decoders
