#pragma once
// Compresses a body the way a server would, for tests of Content-Encoding.

#include <string>
#include <string_view>

namespace lichuan::test_support {

// A gzip stream, or with gzip false a zlib ("deflate") stream.
std::string Compressed(std::string_view text, bool gzip);

}  // namespace lichuan::test_support
