#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "platform/base/io_error.h"

namespace fil {

// Both endings give the terminal back through the restore given to
// SetTerminalRestore at start-up: the console's emergency restore, the one
// piece of terminal state that is reachable from anywhere, because signal
// handlers need it too. Output that the console holds back for its frame
// rate is handed on by code that has the console: Console::EndProgram, and
// the console itself before it reports a failure. Elsewhere at most the last
// frame's output, written within 16 ms of the failure, is not shown.

// What gives the terminal back on the way out; safe to call at any moment,
// and a no-op while there is nothing to give back.
using TerminalRestore = void (*)() noexcept;
void SetTerminalRestore(TerminalRestore restore) noexcept;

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

// The same end for a failed operation on the file `file_name`. The menu's
// report is the one above; the command line's message names the file.
[[noreturn]] void FatalFileError(IoErrorCode code, std::string_view file_name,
                                 std::source_location where = std::source_location::current());

// How a failed operation is reported. The menu shows the runtime error
// report; the subcommands, run from scripts, write one line
// "filamentarium: FILE: reason" on the standard error and end with status 2.
enum class FatalStyle { kRuntimeError, kMessage };
void SetFatalStyle(FatalStyle style) noexcept;
inline constexpr int kFailureStatus = 2;

// "filamentarium: FILE: reason", or "filamentarium: reason" without a file
// name; no line end.
std::string FailureMessage(std::string_view file_name, std::string_view reason);

// The report line, without its line end.
std::string FatalReport(IoErrorCode code, const std::source_location& where);

}  // namespace fil
