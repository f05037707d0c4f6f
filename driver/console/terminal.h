#pragma once
// Whether the program writes to a terminal, and how wide it is: what the
// progress line needs to know of the console it is drawn on.

#include <optional>

namespace lichuan {

// Whether standard error / standard output is a terminal (a console window
// on Windows), where a progress line can be redrawn in place.
bool StandardErrorIsTerminal();
bool StandardOutputIsTerminal();
// The width of the terminal standard error shows in, in columns, asked anew
// each time (the window may have been resized); nullopt when not known.
std::optional<int> StandardErrorColumns();

}  // namespace lichuan
