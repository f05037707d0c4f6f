/*
 * Decodes the input through one iconv handle into chunks of UTF-32LE code points, then encodes
 * each chunk through a second handle and appends it to the output. Both handles are opened before
 * any conversion starts, and if either fails the result is nullopt. A malformed or cut-off byte
 * becomes U+FFFD, after which the decoder resets and resumes at the next byte.
 */
#include "text/unicode_conversion.h"

#include <iconv.h>

#include <cerrno>

namespace lichuan {
namespace {

// 16K code points makes the decode buffer 64 KiB, and Encode's 4-byte-per-code-point buffer is the
// same size.
constexpr size_t kChunkCharacters = 16 * 1024;

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // iconv_open signals failure with (iconv_t)-1, so only other handles are closed.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Encodes UTF-32LE code points into `out`, one "?" for each that the target
// cannot hold.
void Encode(const IconvHandle& encoder, const char32_t* codePoints, size_t count, std::string& out) {
  char* in = reinterpret_cast<char*>(const_cast<char32_t*>(codePoints));
  size_t inLeft = count * sizeof(char32_t);
  char chunk[4 * kChunkCharacters];
  while (inLeft > 0) {
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    const size_t result = iconv(encoder.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, static_cast<size_t>(outPtr - chunk));
    // E2BIG only means the chunk filled up; it has already been appended, and the loop continues
    // with an empty chunk.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      // Unmappable (or, impossibly, malformed UTF-32): replace and move on.
      out += '?';
      in += sizeof(char32_t);
      inLeft -= sizeof(char32_t);
    }
  }
}

}  // namespace

std::optional<std::string> ConvertThroughUnicode(std::string_view input, const char* fromCharset,
                                                 const char* toCharset) {
  IconvHandle decoder("UTF-32LE", fromCharset);
  IconvHandle encoder(toCharset, "UTF-32LE");
  if (!decoder.valid() || !encoder.valid()) return std::nullopt;

  std::string out;
  out.reserve(input.size());
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char32_t decoded[kChunkCharacters];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(decoded);
    size_t outLeft = sizeof decoded;
    const size_t result = iconv(decoder.get(), &in, &inLeft, &outPtr, &outLeft);
    // errno is read at once, before later calls can change it.
    const int error = result == static_cast<size_t>(-1) ? errno : 0;
    size_t count = static_cast<size_t>(outPtr - reinterpret_cast<char*>(decoded)) / sizeof(char32_t);
    if (error == EILSEQ || error == EINVAL) {
      // A malformed byte (EILSEQ) or a sequence cut off at the end (EINVAL):
      // one replacement character, then resynchronise on the next byte.
      if (count == kChunkCharacters) {
        // A full buffer leaves no room for U+FFFD, so it is flushed first.
        Encode(encoder, decoded, count, out);
        count = 0;
      }
      decoded[count++] = U'\uFFFD';
      ++in;
      --inLeft;
      // Resets the decoder's shift state before it resumes after the skipped byte.
      iconv(decoder.get(), nullptr, nullptr, nullptr, nullptr);
    }
    Encode(encoder, decoded, count, out);
  }
  return out;
}

}  // namespace lichuan
