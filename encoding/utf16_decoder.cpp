// UTF-16, little- and big-endian: a code unit of two bytes at a time.

#include "encoding/charset_decoders.h"

namespace lichuan::decoders {
namespace {

// A lead surrogate pairs with a trail one; otherwise it is an error and the
// unit after it is read afresh. At the end of the input, whatever is pending
// is one error.
template <bool kBigEndian>
struct Utf16 {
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

}  // namespace

std::unique_ptr<Decoder> Utf16LeDecoder() { return MakeDecoder(Utf16<false>{}); }
std::unique_ptr<Decoder> Utf16BeDecoder() { return MakeDecoder(Utf16<true>{}); }

}  // namespace lichuan::decoders
