// Shift_JIS and EUC-KR, each by its step table alone: every character, and
// every error, is one byte or a byte and the byte after it.

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"

namespace lichuan::decoders {
namespace {

// No step of these tables is kLonger.
struct NoLonger {
  template <typename Sink>
  static size_t Read(Bytes, size_t, size_t pos, Sink&) {
    return pos + 1;
  }
};

}  // namespace

std::unique_ptr<Decoder> PairStepDecoder(const Charset& charset) {
  return MakeDecoder(StepDecoder<NoLonger>{RowOf(charset.family).steps});
}

}  // namespace lichuan::decoders
