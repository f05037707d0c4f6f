#pragma once
// A whole catalogue checked, from the options to the exit status: the
// records on stdout, the progress line and the summary on stderr, the
// journal and the reports, a stop by SIGINT or SIGTERM.

#include "driver/options.h"

namespace lichuan {

// The exit status: 0 every address resolved, 1 one did not or something
// was not written, 2 a usage error, 128 + N stopped by signal N.
int CheckCatalogue(const ResolveOptions& options);

}  // namespace lichuan
