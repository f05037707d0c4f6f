/*
 * Builds a whole compressed body in memory with zlib, in one deflate call, to serve as an encoded
 * HTTP body.
 */
#include "tests/support/compression.h"

#include <zlib.h>

namespace lichuan::test_support {

std::string Compressed(std::string_view text, bool gzip) {
  z_stream stream{};
  // Window bits 31 (15 plus 16) asks zlib for a gzip wrapper, and 15 for a zlib one.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus spare room lets the single Z_FINISH call end the stream; the string is then
  // cut to total_out.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace lichuan::test_support
