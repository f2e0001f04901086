#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fil::bench {

// One program to run: its arguments (looked up in PATH) and where its
// standard output goes (empty: thrown away).
struct Command {
  std::vector<std::string> argv;
  std::filesystem::path output;
  bool status_one_is_a_result = false;  // as for grep, or a check that finds problems
};

// How a timed step went, as the kernel accounted for it.
struct StepResult {
  double seconds = 0;     // wall time from the first start to the last end
  long peak_rss_kib = 0;  // the largest resident set of any of its processes
  bool succeeded = true;  // every command exited with status 0 (grep -c: 0 or 1)
};

// Runs the commands one after the other in `directory` as one timed step,
// stopping at the first that fails.
StepResult RunStep(const std::vector<Command>& commands, const std::filesystem::path& directory);

// The path of the running program, for running it again as a child.
std::filesystem::path SelfPath();

}  // namespace fil::bench
