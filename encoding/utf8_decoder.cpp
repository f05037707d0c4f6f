// UTF-8, by its step table: a character of one or two bytes is a step, one
// of three or four bytes is read here.

#include "encoding/charset_decoders.h"
#include "encoding/charset_families.h"

namespace lichuan::decoders {
namespace {

// UTF-8 of three or four bytes whose lead and second byte fit; a later byte
// that does not ends it as one error and is read afresh.
struct Utf8Longer {
  template <typename Sink>
  static size_t Read(Bytes in, size_t end, size_t pos, Sink& sink) {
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
};

}  // namespace

std::unique_ptr<Decoder> Utf8Decoder(const Charset& charset) {
  return MakeDecoder(StepDecoder<Utf8Longer>{RowOf(charset.family).steps});
}

}  // namespace lichuan::decoders
