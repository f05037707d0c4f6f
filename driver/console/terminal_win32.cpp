#include <windows.h>

#include "driver/console/terminal.h"

namespace lichuan {
namespace {

// A console handle has a console mode; a pipe or a file has none.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(which);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// The progress line erases itself with an escape sequence, which a console
// acts on only in virtual terminal mode (Windows 10 and later).
bool StandardErrorIsTerminal() {
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (!IsConsole(STD_ERROR_HANDLE) || GetConsoleMode(handle, &mode) == 0) return false;
  return (mode & kVirtualTerminal) != 0 || SetConsoleMode(handle, mode | kVirtualTerminal) != 0;
}
bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

std::optional<int> StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

}  // namespace lichuan
