#pragma once
// Start-up of the program's one window: creates it from the window
// definition, shows it centred and runs the message loop until the window is
// closed. Returns the process's exit code.

namespace lichuan::ui {

int RunMainWindow();

}  // namespace lichuan::ui
