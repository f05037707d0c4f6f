/*
 * Answers both terminal questions with isatty on the standard error and standard output
 * descriptors.
 */
#include <unistd.h>

#include "tools/resolve/catalogue_platform.h"

namespace lichuan {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace lichuan
