#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace fil {

// How many processors this process may run on, at least 1.
std::size_t UsableProcessors() noexcept;

// Runs work(part) for each part from 0 to parts - 1 at once: part 0 on the
// calling thread, each other on a thread of its own, which hears no signal
// (the calling thread takes them, as it always has). Returns when every part
// has ended, and then throws the first exception any part threw. A part
// whose thread cannot be started runs on the calling thread instead.
void InParallel(std::size_t parts, const std::function<void(std::size_t part)>& work);

// Starts `work` on a thread of its own that hears no signal but the faults
// it causes itself. Throws std::system_error when no thread can be started.
std::thread StartQuietThread(std::function<void()> work);

}  // namespace fil
