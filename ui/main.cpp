// The program's entry: the window and its message loop, nothing else.
#include "ui/main_window.h"

int main() { return lichuan::ui::RunMainWindow(); }
