#pragma once
// What the catalogue run needs to know of the platform it runs on.

namespace lichuan {

// Whether standard error / standard output is a terminal (a console window
// on Windows), where a progress line can be redrawn in place.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();

}  // namespace lichuan
