#pragma once

namespace fil {

// Ctrl-C (SIGINT) is the PC's Ctrl-Break: it only sets a request that the
// console acts on at its next key read or screen output, or when long work
// calls its LongWorkHooks. SIGTERM and SIGHUP set a termination request the same
// way. Handlers are installed without SA_RESTART so that a blocked read
// returns and sees the request.
//
// Every other signal whose default action ends the process (SIGSEGV, SIGQUIT,
// SIGUSR1, SIGALRM, SIGXCPU, the real-time signals...) gives the terminal back
// through EmergencyRestore and then takes its usual course; SIGTSTP does the
// same before the process stops, and EmergencyResume takes the terminal again
// when it continues, with a repaint requested through the resize notifier.
// Both do nothing until a terminal is open.
void InstallSignalHandlers();

bool BreakRequested() noexcept;
void ClearBreakRequest() noexcept;
bool TerminationRequested() noexcept;
// For a terminal that has gone away: the program ends as on SIGHUP.
void RequestTermination() noexcept;

// A descriptor that becomes readable when the terminal was resized or must be
// repainted for another reason.
int ResizeNotifier() noexcept;
// Empties the resize notifier; true if a resize was pending.
bool TakeResize() noexcept;

}  // namespace fil
