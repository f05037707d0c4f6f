#pragma once
// Pieces of text put together in one string, each appended in turn. Also
// what spares GCC 12 at -O3 its -Wrestrict false positive on
// "..." + std::string&& and on inserting at the front of a string.

#include <initializer_list>
#include <string>
#include <string_view>

namespace lichuan {

inline std::string Concat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

}  // namespace lichuan
