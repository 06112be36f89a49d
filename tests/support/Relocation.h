#pragma once

#include <optional>

// The driver takes its data directory from the program's executable, as the
// program does. A program that needs a data directory of its own runs itself
// again from a hard link in a fresh folder beside it, which is then the data
// directory of both. Returns the copy's exit code in the first run and
// nothing in the copy, which then goes on with its work.
std::optional<int> runFromFreshFolder(int argc, char *argv[]);
