#pragma once

#include <string>
#include <string_view>

#include "platform/base/io_error.h"

namespace fil {

// The subcommands' exit statuses: found or done, nothing found or problems
// found, and kFailureStatus (2) for a usage error or a failure.
inline constexpr int kSuccess = 0;
inline constexpr int kNothingFound = 1;
inline constexpr int kFailureStatus = 2;

// `text` as a message may show it: each control character as ^X, so that
// none reaches the terminal.
std::string Shown(std::string_view text);

// Data goes to the standard output; a failure to write it is a failure of
// the command, not something to pass over: it throws an IoError. Written
// faithfully to a pipe or a file; on a terminal, control characters in the
// data show as ^X (line ends stay line ends), so that whatever stands in
// tube.dat cannot command the terminal.
void Print(std::string_view text);
// `data` as Print shows it on a terminal.
std::string ShownOnTerminal(std::string_view data);
// One line of code-page-437 text from tube.dat, as UTF-8; a note, when
// there is one, follows after a TAB.
void PrintLine(std::string_view cp437, std::string_view note = {});
// Flushes the standard output and returns `status`.
int Finish(int status);

// A count and its noun as English has them: "1 record", "2 records".
std::string Counted(long long count, std::string_view noun);

// One line on the standard error.
void Say(std::string_view line);

// The one place a subcommand's failure is told: "filamentarium: FILE:
// reason" (without a file name, "filamentarium: reason") on the standard
// error. Returns kFailureStatus.
int Fail(std::string_view file_name, std::string_view reason);
// The same for a failed operation on `file_name`. A missing tube.dat is
// named by its full path, with the command that makes one.
int FailOnFile(std::string_view file_name, IoErrorCode code);

}  // namespace fil
