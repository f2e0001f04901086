#include "platform/console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/base/descriptor.h"
#include "platform/console/emergency_restore.h"

namespace fil {
namespace {

volatile std::sig_atomic_t g_break_requested = 0;
volatile std::sig_atomic_t g_termination_requested = 0;
volatile std::sig_atomic_t g_emergency_done = 0;
int g_resize_pipe[2] = {-1, -1};

// Every other signal whose default action ends the process. Each gets the
// terminal back first and then takes its previous course: the default action,
// so the process ends with the status that signal always gives, or a handler
// installed before ours (a sanitizer's report, for instance). SIGPIPE and
// SIGXFSZ are ignored instead: a broken pipe or an oversized file then comes
// back as a failed write, which ends the program through its own report.
constexpr int kFatalSignals[] = {
    SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL, SIGABRT, SIGQUIT,   SIGTRAP, SIGSYS,
    SIGUSR1,   SIGUSR2, SIGALRM, SIGIO,  SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
// Indexed by signal number, real-time signals included.
struct sigaction g_previous[NSIG];

// A processor fault recurs when the faulting instruction is retried, so its
// handler need only return; any other signal has to be raised again.
bool RecursOnReturn(int sig, const siginfo_t* info) noexcept {
  const bool sent = info == nullptr || info->si_code <= 0;
  return !sent && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
}

// The crash handlers must run even when the stack itself has overflowed.
alignas(16) char g_alternate_stack[64 * 1024];

void RunEmergencyRestore() noexcept {
  if (g_emergency_done == 0) {
    g_emergency_done = 1;
    EmergencyRestore();
  }
}

void NotifyRepaint() noexcept {
  if (g_resize_pipe[1] >= 0) {
    const char byte = 'r';
    // A full pipe already holds a pending notice, so a failed write loses nothing.
    [[maybe_unused]] ssize_t ignored = write(g_resize_pipe[1], &byte, 1);
  }
}

extern "C" void OnRequest(int sig) {
  if (sig == SIGINT) {
    g_break_requested = 1;
  } else {
    g_termination_requested = 1;
  }
}

extern "C" void OnResize(int) {
  const int saved_errno = errno;
  NotifyRepaint();
  errno = saved_errno;
}

extern "C" void OnFatal(int sig, siginfo_t* info, void*) {
  RunEmergencyRestore();
  if (sig > 0 && sig < NSIG) {
    struct sigaction previous = g_previous[sig];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
  }
  // Every signal is blocked while this runs, so a raised one is delivered,
  // now to the previous disposition, as soon as the handler returns.
  if (!RecursOnReturn(sig, info)) raise(sig);
}

// A signal the program was started with ignored stays ignored, as whoever
// started it asked; but for those that end the process whatever is set: a
// fault recurs, abort() and a seccomp trap end it anyway.
bool TakesOver(int sig, const struct sigaction& previous) noexcept {
  const bool always = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
                      sig == SIGABRT || sig == SIGTRAP || sig == SIGSYS;
  return always || previous.sa_handler != SIG_IGN;
}

void InstallFatal(int sig) noexcept {
  struct sigaction previous = {};
  if (sigaction(sig, nullptr, &previous) != 0 || !TakesOver(sig, previous)) return;
  g_previous[sig] = previous;
  struct sigaction action = {};
  action.sa_sigaction = OnFatal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(sig, &action, nullptr);
}

extern "C" void OnStop(int) {
  const int saved_errno = errno;
  RunEmergencyRestore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  g_emergency_done = 0;
  EmergencyResume();
  NotifyRepaint();
  struct sigaction action = {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int), int flags) noexcept {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

void EnsureAlternateStack() noexcept {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours = {};
  ours.ss_sp = g_alternate_stack;
  ours.ss_size = sizeof g_alternate_stack;
  sigaltstack(&ours, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  g_emergency_done = 0;
  if (g_resize_pipe[0] < 0 && pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_resize_pipe[0] = g_resize_pipe[1] = -1;
  }

  // No SA_RESTART: a blocked read or poll must return to notice the request.
  Install(SIGINT, OnRequest, 0);
  Install(SIGTERM, OnRequest, 0);
  Install(SIGHUP, OnRequest, 0);
  Install(SIGWINCH, OnResize, SA_RESTART);
  // Broken pipes and oversized files then arrive as EPIPE and EFBIG.
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGXFSZ, SIG_IGN, 0);

  // Installed once: a second time would chain the handler to itself.
  static bool fatal_handlers_installed = false;
  if (!fatal_handlers_installed) {
    fatal_handlers_installed = true;
    EnsureAlternateStack();
    for (int sig : kFatalSignals) InstallFatal(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) InstallFatal(sig);
  }

  // A shell without job control ignores stops, and so does the program.
  struct sigaction stop = {};
  sigaction(SIGTSTP, nullptr, &stop);
  if (stop.sa_handler != SIG_IGN) Install(SIGTSTP, OnStop, SA_RESTART);
}

bool BreakRequested() noexcept { return g_break_requested != 0; }
void ClearBreakRequest() noexcept { g_break_requested = 0; }
bool TerminationRequested() noexcept { return g_termination_requested != 0; }
void RequestTermination() noexcept { g_termination_requested = 1; }

int ResizeNotifier() noexcept { return g_resize_pipe[0]; }

bool TakeResize() noexcept {
  if (g_resize_pipe[0] < 0) return false;
  bool pending = false;
  char buffer[64];
  while (ReadSome(g_resize_pipe[0], buffer, sizeof buffer) > 0) pending = true;
  return pending;
}

}  // namespace fil
