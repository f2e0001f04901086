#pragma once

namespace fil {

// Ctrl-C (SIGINT) is the PC's Ctrl-Break: it only sets a request that the
// console acts on at its next key read or screen output. SIGTERM and SIGHUP
// set a termination request the same way. Handlers are installed without
// SA_RESTART so that a blocked read returns and sees the request.
void InstallSignalHandlers(void (*emergency_restore)() noexcept);

bool BreakRequested() noexcept;
void ClearBreakRequest() noexcept;
bool TerminationRequested() noexcept;

// A descriptor that becomes readable when the terminal was resized.
int ResizeNotifier() noexcept;
// Empties the resize notifier; true if a resize was pending.
bool TakeResize() noexcept;

}  // namespace fil
