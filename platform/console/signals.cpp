#include "platform/console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "platform/console/emergency_restore.h"
#include "platform/files/descriptor.h"

namespace fil {
namespace {

volatile std::sig_atomic_t g_break_requested = 0;
volatile std::sig_atomic_t g_termination_requested = 0;
volatile std::sig_atomic_t g_emergency_done = 0;
int g_resize_pipe[2] = {-1, -1};

// The signals that end the process abnormally. Each gets the terminal back
// first and then takes its previous course: the default action, or a handler
// installed before ours (a sanitizer's report, for instance).
constexpr std::array kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction g_previous[kCrashSignals.size()];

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

extern "C" void OnCrash(int sig, siginfo_t* info, void*) {
  RunEmergencyRestore();
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] != sig) continue;
    struct sigaction previous = g_previous[i];
    if (previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
    sigaction(sig, &previous, nullptr);
  }
  // A fault raised by the processor recurs when the instruction is retried,
  // now reaching the previous disposition with its true context. A signal
  // that was sent has to be sent again; it is delivered once we return.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent || sig == SIGABRT || sig == SIGQUIT) raise(sig);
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

  // Installed once: a second time would chain the crash handler to itself.
  static bool crash_handlers_installed = false;
  if (!crash_handlers_installed) {
    crash_handlers_installed = true;
    EnsureAlternateStack();
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
      struct sigaction action = {};
      action.sa_sigaction = OnCrash;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigaction(kCrashSignals[i], &action, &g_previous[i]);
    }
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
