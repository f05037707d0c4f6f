/*
 * Answers the terminal questions with isatty on the standard descriptors and the TIOCGWINSZ ioctl
 * on stderr; a reported width of 0 counts as unknown.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "driver/console/terminal.h"

namespace lichuan {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::optional<int> StandardErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace lichuan
