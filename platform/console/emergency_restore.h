#pragma once

#include <termios.h>

#include <string_view>

namespace fil {

// The one piece of terminal state that is global: what gives the terminal
// back when no object can, inside a signal handler or on the way out after
// a failure. It is prepared in advance, because a signal handler may not
// allocate or format; all but Arm are async-signal-safe.

// Records the terminal to give back: its descriptor, the modes it was found
// in and the program's own, and the bytes that leave the program's screen
// and enter it again.
void ArmEmergencyRestore(int fd, const termios& found, const termios& program,
                         std::string_view leave, std::string_view enter) noexcept;
// The terminal was given back in the ordinary way: nothing is left to do.
void DisarmEmergencyRestore() noexcept;
// Gives the terminal back as it was found. Does nothing unless armed.
void EmergencyRestore() noexcept;
// Takes the terminal again when the process continues after a stop.
void EmergencyResume() noexcept;

}  // namespace fil
