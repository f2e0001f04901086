#pragma once

#include "app/cli/progress_line.h"

namespace fil {

// The full-screen menu program; returns only if it cannot start.
using MenuProgram = int (*)();

// Reads the command line. With no subcommand (and at most -C DIR) it runs
// the menu; otherwise the subcommand, which needs no terminal. Returns the
// exit status: 0 success or found, 1 nothing found or problems found, 2 a
// usage error or a failure (with a one-line message on the standard error).
// Long work shows its progress line as `progress` says.
int RunCommandLine(int argc, char** argv, MenuProgram menu, const ProgressTerms& progress);

}  // namespace fil
