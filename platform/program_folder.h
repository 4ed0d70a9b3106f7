#pragma once
// Where the running program lives, and whether standard output is a terminal.

#include <string>

namespace kma::platform {

// The full path of the running program's file (UTF-8).
std::string ProgramPath();

// ProgramPath up to, and not including, its last path separator.
std::string ProgramFolder();

bool StandardOutputIsTerminal();

// The width of the terminal standard output writes to, in columns; 0 when it is no terminal or
// does not say.
int StandardOutputColumns();

}  // namespace kma::platform
