#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "platform/base/io_error.h"

namespace fil {

// The program's two endings below its front ends: EndProgram, which the
// program gives the console at start-up (SetProgramEnd) for Ctrl-Break and
// termination requests, and the menu's runtime error report. Both give the
// terminal back through the restore given to SetTerminalRestore at start-up:
// the console's emergency restore, the one piece of terminal state that is
// reachable from anywhere, because signal handlers need it too. Output that
// the console holds back for its frame rate is handed on by code that has
// the console: Console::EndProgram, and the menu before it reports a failure.

// What gives the terminal back on the way out; safe to call at any moment,
// and a no-op while there is nothing to give back.
using TerminalRestore = void (*)() noexcept;
void SetTerminalRestore(TerminalRestore restore) noexcept;

// Ends the program with `status`.
[[noreturn]] void EndProgram(int status);

// The menu's end on a failed input or output operation: the terminal is
// given back, then "Runtime error NNN at XXXX:XXXX." goes to the standard
// output, where the location names the source line that found the failure,
// then the error's detail, if it has one, on the standard error; the program
// ends with the code as exit status.
[[noreturn]] void EndWithRuntimeError(const IoError& error);

// The report line, without its line end.
std::string FatalReport(IoErrorCode code, const std::source_location& where);

}  // namespace fil
