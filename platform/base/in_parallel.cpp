#include "platform/base/in_parallel.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fil {
namespace {

// Signals held back from the threads started: a thread inherits the mask it
// is started with, so they start with every signal held that can be, but
// the faults that only the thread itself can cause.
class SignalsHeldForNewThreads {
 public:
  SignalsHeldForNewThreads() noexcept {
    sigset_t all;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
      sigdelset(&all, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeldForNewThreads() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeldForNewThreads(const SignalsHeldForNewThreads&) = delete;
  SignalsHeldForNewThreads& operator=(const SignalsHeldForNewThreads&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

std::thread StartQuietThread(std::function<void()> work) {
  const SignalsHeldForNewThreads held;
  return std::thread(std::move(work));
}

std::size_t UsableProcessors() noexcept {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    const int count = CPU_COUNT(&usable);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

void InParallel(std::size_t parts, const std::function<void(std::size_t part)>& work) {
  if (parts <= 1) {
    if (parts == 1) work(0);
    return;
  }
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](std::size_t part) noexcept {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::thread> others;
  std::vector<std::size_t> not_started;
  {
    const SignalsHeldForNewThreads held;
    others.reserve(parts);
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        others.emplace_back(run, part);
      } catch (const std::system_error&) {
        not_started.push_back(part);
      }
    }
  }
  run(0);
  for (const std::size_t part : not_started) run(part);
  for (std::thread& other : others) other.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace fil
