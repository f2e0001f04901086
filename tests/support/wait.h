#pragma once

#include <chrono>
#include <thread>

namespace fil::testing {

// Polls `ready` until it holds or `timeout` has passed, and returns whether
// it held: a wait for something to be seen, never a guess at how long it
// takes.
template <typename Ready>
bool WaitUntil(Ready&& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
}

}  // namespace fil::testing
