// The encodings the web refuses to decode: one U+FFFD for a non-empty input.

#include "encoding/charset_decoders.h"

namespace lichuan::decoders {
namespace {

struct Replacement {
  template <typename Sink>
  size_t Run(Bytes, size_t pos, size_t, size_t end, Sink& sink) {
    if (pos < end) sink.CodePoint(kReplacement);
    return end;
  }
};

}  // namespace

std::unique_ptr<Decoder> ReplacementDecoder() { return MakeDecoder(Replacement{}); }

}  // namespace lichuan::decoders
