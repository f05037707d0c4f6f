// ISO-2022-JP, the Standard's state machine byte by byte.

#include "encoding/charset_decoders.h"
#include "encoding/encoding_indexes.h"

namespace lichuan::decoders {
namespace {

// ISO-2022-JP, the Standard's state machine byte by byte. Escape sequences
// switch between ASCII, JIS X 0201 Roman, half-width katakana and JIS X 0208;
// two switches with nothing between them make the second an error.
struct Iso2022Jp {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  State state = State::Ascii, outputState = State::Ascii;
  unsigned char lead = 0;
  bool output = false;  // the Standard's "output flag": an escape sequence was the last thing read

  template <typename Sink>
  void Error(Sink& sink) {
    sink.CodePoint(kReplacement);
  }

  // Reads the byte at `i` and returns where to read next: before `i` when
  // the Standard prepends bytes it had already read.
  template <typename Sink>
  size_t Byte(Bytes in, size_t i, Sink& sink) {
    const unsigned char b = in[i];
    const bool plain = b <= 0x7F && b != 0x0E && b != 0x0F && b != 0x1B;
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        if (b == 0x1B) {
          state = State::EscapeStart;
          return i + 1;
        }
        output = false;
        if (state == State::Ascii && plain) {
          sink.CodePoint(b);
        } else if (state == State::Roman && plain) {
          sink.CodePoint(b == 0x5C ? 0x00A5 : b == 0x7E ? 0x203E : b);
        } else if (state == State::Katakana && Within(b, 0x21, 0x5F)) {
          sink.CodePoint(0xFF61 - 0x21 + b);
        } else if (state == State::LeadByte && Within(b, 0x21, 0x7E)) {
          lead = b;
          state = State::TrailByte;
        } else {
          Error(sink);
        }
        return i + 1;
      case State::TrailByte:
        if (b == 0x1B) {
          state = State::EscapeStart;
          Error(sink);
          return i + 1;
        }
        state = State::LeadByte;
        if (const char32_t cp =
                Within(b, 0x21, 0x7E) ? encoding_index::Jis0208((lead - 0x21) * 94 + b - 0x21) : 0)
          sink.CodePoint(cp);
        else
          Error(sink);
        return i + 1;
      case State::EscapeStart:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = State::Escape;
          return i + 1;
        }
        output = false;
        state = outputState;
        Error(sink);
        return i;  // the byte is read again
      case State::Escape: {
        const unsigned char escapeLead = lead;
        lead = 0;
        State next = State::Escape;  // none
        if (escapeLead == 0x28 && b == 0x42) next = State::Ascii;
        if (escapeLead == 0x28 && b == 0x4A) next = State::Roman;
        if (escapeLead == 0x28 && b == 0x49) next = State::Katakana;
        if (escapeLead == 0x24 && (b == 0x40 || b == 0x42)) next = State::LeadByte;
        if (next != State::Escape) {
          state = outputState = next;
          if (output) Error(sink);
          output = true;
          return i + 1;
        }
        output = false;
        state = outputState;
        Error(sink);
        return i - 1;  // both bytes of the escape are read again
      }
    }
    return i + 1;
  }

  template <typename Sink>
  size_t Run(Bytes in, size_t pos, size_t stop, size_t end, Sink& sink) {
    while (pos < stop) {
      // The common cases first: a JIS X 0208 pair whole, an ASCII byte.
      const unsigned char b = in[pos];
      if (state == State::LeadByte && Within(b, 0x21, 0x7E) && pos + 1 < end &&
          Within(in[pos + 1], 0x21, 0x7E)) {
        output = false;
        const char32_t cp = encoding_index::Jis0208((b - 0x21) * 94 + in[pos + 1] - 0x21);
        sink.CodePoint(cp != 0 ? cp : kReplacement);
        pos += 2;
      } else if (state == State::Ascii && b <= 0x7F && b != 0x0E && b != 0x0F && b != 0x1B) {
        output = false;
        sink.Put(b);  // ASCII is itself in every sink
        ++pos;
      } else {
        pos = Byte(in, pos, sink);
      }
    }
    if (pos < end) return pos;
    // The end of the input, in whatever state it leaves.
    for (;;) {
      switch (state) {
        case State::TrailByte:
          state = State::LeadByte;
          Error(sink);
          return end;
        case State::EscapeStart:
          output = false;
          state = outputState;
          Error(sink);
          return end;
        case State::Escape:  // the escape's first byte is read again, then the end
          lead = 0;
          output = false;
          state = outputState;
          Error(sink);
          Byte(in, end - 1, sink);
          continue;
        default: return end;
      }
    }
  }
};
}  // namespace

std::unique_ptr<Decoder> Iso2022JpDecoder() { return MakeDecoder(Iso2022Jp{}); }

}  // namespace lichuan::decoders
