#pragma once
// One address alone, with the plain output scripts rely on: the download
// address on stdout, or the reason on stderr.

#include "driver/options.h"

namespace lichuan {

// The exit status: 0 resolved, 1 not (said), 2 a usage error.
int ResolveSingleAddress(const ResolveOptions& options);

}  // namespace lichuan
