#pragma once

#include <string_view>

namespace fil::bench {

// Runs one data command in the current directory, as the menu would, with
// its answers typed in advance, and reports on the standard output what the
// parent checks or times:
//   lookup   C for `tube`: the number of substitutes it listed, and the
//            nanoseconds from the Enter after the tube number to its end
//   rewrite  D for `tube`, confirmed: the number of records it deleted
//   merge    A for `tube`, ten new substitutes, saved: the nanoseconds from
//            the confirming Enter to the command's end
//   check-notes  the check of "notes.dat" against "tube.dat", as check
//            makes it: the number of notes without their record (`tube` is
//            not used)
// Returns the exit status for the child process.
int RunCommand(std::string_view operation, std::string_view tube);

}  // namespace fil::bench
