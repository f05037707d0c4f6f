#pragma once
// A console program's text in UTF-8 on every platform: the arguments it was
// given, and the console it prints to.

#include <string>
#include <vector>

namespace lichuan {

// argv as UTF-8, argv[0] included. On Windows argv arrives in the ANSI code
// page, so the wide command line is taken instead.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes a console window show the UTF-8 the program prints (Windows only;
// terminals elsewhere already expect UTF-8).
void UseUtf8Console();

}  // namespace lichuan
