#pragma once
// Windows' own words for an error code, in UTF-8, without the trailing
// full stop and line break, for messages that name what failed.

#include <windows.h>

#include <string>

namespace lichuan {

std::string SystemMessage(DWORD code);

}  // namespace lichuan
