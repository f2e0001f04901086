#include "bench/child_process.h"

#include <algorithm>
#include <chrono>

#include "tests/support/process.h"

namespace fil::bench {

StepResult RunStep(const std::vector<Command>& commands, const std::filesystem::path& directory) {
  StepResult result;
  const auto start = std::chrono::steady_clock::now();
  for (const Command& command : commands) {
    const std::filesystem::path target = command.output.empty() ? std::filesystem::path("/dev/null")
                                         : command.output.is_absolute()
                                             ? command.output
                                             : directory / command.output;
    const testing::ProcessResult run =
        testing::RunProcess({.argv = command.argv, .directory = directory, .output = target});
    result.peak_rss_kib = std::max(result.peak_rss_kib, run.peak_rss_kib);
    // grep exits 1 when it selects nothing; that is a result, not a failure.
    const bool grep = command.argv.front() == "grep";
    if (run.status != 0 && !((grep || command.status_one_is_a_result) && run.status == 1)) {
      result.succeeded = false;
      break;
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::filesystem::path SelfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace fil::bench
