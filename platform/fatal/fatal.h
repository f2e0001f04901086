#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "platform/fatal/io_error.h"

namespace fil {

// Both endings give the terminal back through the emergency restore, the one
// piece of terminal state that is reachable from anywhere, because signal
// handlers need it too. Output that the console holds back for its frame
// rate is handed on by code that has the console: Console::EndProgram, and
// the console itself before it reports a failure. Elsewhere at most the last
// frame's output, written within 16 ms of the failure, is not shown.

// Ends the program with `status`.
[[noreturn]] void EndProgram(int status);

// The end of the program on a failed input or output operation: the terminal
// is given back, then "Runtime error NNN at XXXX:XXXX." goes to the standard
// output and the program ends with the code as exit status. The location
// names the source line that found the failure.
[[noreturn]] void FatalIoError(IoErrorCode code,
                               std::source_location where = std::source_location::current());
// The same, and then one more line on the standard error that says in words
// why, where the code alone does not tell the user what to do about it.
[[noreturn]] void FatalIoError(IoErrorCode code, std::string_view reason,
                               std::source_location where = std::source_location::current());

// The report line, without its line end.
std::string FatalReport(IoErrorCode code, const std::source_location& where);

}  // namespace fil
