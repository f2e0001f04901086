#include "bench/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fil::bench {
namespace {

std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Forks a child that runs `argv` with `output_fd` as its standard output
// (closed in the parent afterwards by the caller). Returns the pid.
pid_t Start(const std::vector<std::string>& argv, const std::filesystem::path& directory,
            int output_fd) {
  std::vector<char*> pointers = ArgvOf(argv);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    if (output_fd >= 0) ::dup2(output_fd, STDOUT_FILENO);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

StepResult RunStep(const std::vector<Command>& commands, const std::filesystem::path& directory) {
  StepResult result;
  const auto start = std::chrono::steady_clock::now();
  for (const Command& command : commands) {
    const std::filesystem::path target = command.output.empty() ? std::filesystem::path("/dev/null")
                                         : command.output.is_absolute()
                                             ? command.output
                                             : directory / command.output;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + target.string());
    const pid_t pid = Start(command.argv, directory, fd);
    ::close(fd);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
      if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    result.peak_rss_kib = std::max(result.peak_rss_kib, usage.ru_maxrss);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    // grep exits 1 when it selects nothing; that is a result, not a failure.
    const bool grep = command.argv.front() == "grep";
    if (code != 0 && !((grep || command.status_one_is_a_result) && code == 1)) {
      result.succeeded = false;
      break;
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::string RunCapturing(const std::vector<std::string>& argv, bool& succeeded) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = Start(argv, {}, pipe_fds[1]);
  ::close(pipe_fds[1]);
  std::string out;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(block, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

std::filesystem::path SelfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace fil::bench
