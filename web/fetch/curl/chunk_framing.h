#pragma once
// Telling a chunked body's data from its framing as the bytes arrive: the
// chunk-size lines with their extensions, the line end after each chunk's
// data, the trailers after the last chunk. The file check reads the body as
// sent, counts the data against its body budget and the framing against its
// header budget, so that neither an endless chunk extension nor endless
// trailers are read without limit.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lichuan {

struct ChunkBytes {
  size_t data = 0;     // bytes of the chunks' data
  size_t framing = 0;  // everything else: size lines, extensions, line ends, trailers
};

class ChunkFraming {
 public:
  // Splits `bytes`, the next piece of the body as sent, into data and framing.
  ChunkBytes Take(std::string_view bytes);
  // Whether the last chunk has come and the trailers are being read.
  bool InTrailers() const { return state_ == State::Trailers; }
  // Whether a chunk-size line is being read (its extension included).
  bool InSizeLine() const { return state_ == State::Size || state_ == State::Extension; }
  // Whether the blank line after the trailers has come.
  bool Ended() const { return state_ == State::Ended; }
  // The longest trailer line so far, without its line end.
  size_t LongestTrailerLine() const { return longestTrailerLine_; }

 private:
  enum class State { Size, Extension, Data, DataEnd, Trailers, Ended };
  State state_ = State::Size;
  std::uint64_t size_ = 0;  // of the chunk whose size line is being read
  std::uint64_t left_ = 0;  // data bytes of the current chunk still to come
  size_t lineLength_ = 0;   // of the trailer line being read, without CR
  size_t longestTrailerLine_ = 0;
  bool sizeOverflowed_ = false;  // a size with more hex digits than any file has
};

}  // namespace lichuan
