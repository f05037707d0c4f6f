// The single-byte charsets and x-user-defined: one byte, one character, from
// a table of 256 with no lengths.

#include "encoding/charset_decoders.h"
#include "encoding/encoding_indexes.h"

namespace lichuan::decoders {
namespace {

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

struct SingleByte {
  Charset charset;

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

}  // namespace

std::unique_ptr<Decoder> SingleByteDecoder(const Charset& charset) {
  return MakeDecoder(SingleByte{charset});
}

}  // namespace lichuan::decoders
