// Arguments and terminals are UTF-8 already.
#include "driver/console/utf8_console.h"

namespace lichuan {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseUtf8Console() {}

}  // namespace lichuan
