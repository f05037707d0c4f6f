#include "catalogue/report_file.h"

#include <cstdio>
#include <random>

namespace lichuan {

std::string TemporaryNameBeside(std::string_view name) {
  // Names are at most 255 bytes on common file systems; a long report name
  // is cut for its companion (a UTF-8 character cut in two is harmless there).
  constexpr size_t kKept = 200;
  std::random_device random;
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x.new", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  return "." + std::string(name.substr(0, kKept)) + suffix;
}

}  // namespace lichuan
