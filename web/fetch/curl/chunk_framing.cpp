#include "web/fetch/curl/chunk_framing.h"

#include <algorithm>

#include "text/ascii.h"

namespace lichuan {

ChunkBytes ChunkFraming::Take(std::string_view bytes) {
  ChunkBytes split;
  while (!bytes.empty()) {
    if (state_ == State::Data) {
      const size_t data = static_cast<size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      split.data += data;
      left_ -= data;
      bytes.remove_prefix(data);
      if (left_ == 0) state_ = State::DataEnd;
      continue;
    }
    const char c = bytes.front();
    bytes.remove_prefix(1);
    ++split.framing;
    switch (state_) {
      case State::Size:
        if (const int digit = HexDigitValue(c); digit >= 0) {
          sizeOverflowed_ = sizeOverflowed_ || size_ >> 56 != 0;
          size_ = size_ << 4 | static_cast<unsigned>(digit);
          break;
        }
        state_ = State::Extension;
        [[fallthrough]];
      case State::Extension:
        // Whatever follows the size up to the line's end: ";name=value"
        // extensions, spaces, the CR.
        if (c != '\n') break;
        // A size too large for any file is read as one without end: the
        // budget of the data ends it.
        left_ = sizeOverflowed_ ? UINT64_MAX : size_;
        size_ = 0;
        state_ = left_ == 0 ? State::Trailers : State::Data;
        lineLength_ = 0;
        break;
      case State::DataEnd:
        if (c == '\n') state_ = State::Size;
        break;
      case State::Trailers:
        if (c == '\n') {
          if (lineLength_ == 0) state_ = State::Ended;
          lineLength_ = 0;
        } else if (c != '\r') {
          longestTrailerLine_ = std::max(longestTrailerLine_, ++lineLength_);
        }
        break;
      case State::Data:
      case State::Ended: break;
    }
  }
  return split;
}

}  // namespace lichuan
