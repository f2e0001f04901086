#pragma once

namespace fil {

// Ctrl-C (SIGINT) is the PC's Ctrl-Break: it only sets a request that the
// console acts on at its next key read or screen output. SIGTERM and SIGHUP
// set a termination request the same way. Handlers are installed without
// SA_RESTART so that a blocked read returns and sees the request.
//
// `emergency_restore` must be async-signal-safe: it runs inside the handlers
// of the crash signals and SIGQUIT, which then let the signal take its usual
// course, and before the process stops on SIGTSTP. `resume`, if given, runs
// when the process continues after such a stop; a repaint is requested through
// the resize notifier.
void InstallSignalHandlers(void (*emergency_restore)() noexcept,
                           void (*resume)() noexcept = nullptr);

// Code that waits outside the console (a printer, say) calls this when a wait
// is interrupted, so that a break or termination is acted on at once rather
// than after the wait. The console installs the handler that acts.
void SetRequestHandler(void (*handler)());
void ActOnRequests();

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
