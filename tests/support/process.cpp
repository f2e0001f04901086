#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/base/descriptor.h"

extern char** environ;

namespace fil::testing {
namespace {

struct Pipe {
  Descriptor read;
  Descriptor write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
    read = Descriptor(fds[0]);
    write = Descriptor(fds[1]);
  }
};

// The input as a file of its own in memory: the program may read it at its
// own pace, or not at all, without a writer that could block.
Descriptor InputFile(const std::string& input) {
  Descriptor fd(::memfd_create("input", MFD_CLOEXEC));
  if (!fd || WriteAll(fd.get(), input) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    throw std::system_error(errno, std::generic_category(), "the input in memory");
  }
  return fd;
}

// A pseudo-terminal in raw mode, so that what a program writes to it is read
// back byte for byte from `master`.
struct PseudoTerminal {
  Descriptor master;
  Descriptor slave;
  PseudoTerminal() : master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
      throw std::system_error(errno, std::generic_category(), "a pseudo-terminal");
    }
    slave = Descriptor::Open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios modes{};
    if (!slave || ::tcgetattr(slave.get(), &modes) != 0) {
      throw std::system_error(errno, std::generic_category(), "a pseudo-terminal");
    }
    ::cfmakeraw(&modes);
    ::tcsetattr(slave.get(), TCSANOW, &modes);
  }
};

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts argv with the given descriptors as its standard input, output and
// error; returns the pid, or -1 with `why` set.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& directory,
            const std::optional<std::vector<std::string>>& environment, int in, int out, int err,
            std::string& why) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const std::vector<char*> args = CStrings(argv);
  const std::vector<char*> env = environment ? CStrings(*environment) : std::vector<char*>{};
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                                  environment ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed == 0) return pid;
  why = "cannot start " + argv[0] + ": " + std::generic_category().message(failed);
  return -1;
}

int StatusOf(int wait_status) noexcept {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

ProcessResult RunProcess(const ProcessRequest& request) {
  ProcessResult result;
  const Descriptor in = InputFile(request.input);
  Pipe err;
  // The standard output: a pipe, a terminal, or a file that is not read.
  std::optional<Pipe> out_pipe;
  std::optional<PseudoTerminal> terminal;
  Descriptor out_file;
  int out_read = -1, out_write = -1;
  if (request.output_on_terminal) {
    terminal.emplace();
    out_read = terminal->master.get();
    out_write = terminal->slave.get();
  } else if (request.output.empty()) {
    out_pipe.emplace();
    out_read = out_pipe->read.get();
    out_write = out_pipe->write.get();
  } else {
    out_file = Descriptor::Open(request.output.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
    if (!out_file) {
      result.err = "cannot open " + request.output.string();
      return result;
    }
    out_write = out_file.get();
  }
  const pid_t pid = Spawn(request.argv, request.directory, request.environment, in.get(), out_write,
                          err.write.get(), result.err);
  if (pid < 0) return result;
  err.write.Close();
  out_file.Close();
  if (out_pipe) out_pipe->write.Close();
  // Once the program's copies are closed too, the terminal reads as ended.
  if (terminal) terminal->slave.Close();

  // Both outputs are drained together, so that neither can fill and stop it.
  std::array<pollfd, 2> fds{{{err.read.get(), POLLIN, 0}, {out_read, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.err, &result.out};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[k].fd = -1;
      }
    }
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.status = StatusOf(status);
  result.peak_rss_kib = usage.ru_maxrss;
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& error_file) {
  Pipe to_child;
  Pipe from_child;
  Descriptor error;
  if (!error_file.empty()) {
    error = Descriptor::Open(error_file.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
    if (!error) throw std::system_error(errno, std::generic_category(), error_file.string());
  }
  std::string why;
  pid_ = Spawn(argv, {}, std::nullopt, to_child.read.get(), from_child.write.get(),
               error ? error.get() : STDERR_FILENO, why);
  if (pid_ < 0) throw std::runtime_error(why);
  input_ = to_child.write.Release();
  output_ = from_child.read.Release();
}

void ChildProcess::ClosePipes() noexcept {
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  input_ = output_ = -1;
}

int ChildProcess::Wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  pid_ = -1;
  return StatusOf(status);
}

ChildProcess::~ChildProcess() {
  ClosePipes();
  if (pid_ > 0) Wait();
}

std::vector<std::string> ProcessStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name may hold blanks and parentheses; the last ')' ends it.
  const auto close_paren = line.rfind(')');
  std::vector<std::string> fields;
  if (close_paren == std::string::npos) return fields;
  std::istringstream rest(line.substr(close_paren + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

bool ProcessGone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto fields = ProcessStat(pid);
  return !fields.empty() && fields[0] == "Z";
}

std::optional<int> ZombieExitStatus(pid_t pid) {
  const auto fields = ProcessStat(pid);
  constexpr std::size_t kExitCodeField = 52 - 3;  // the kernel's exit code, the 52nd field
  if (fields.size() <= kExitCodeField || fields[0] != "Z") return std::nullopt;
  return StatusOf(std::atoi(fields[kExitCodeField].c_str()));
}

Activity SessionActivity(pid_t session) {
  // Fields of the stat line counted from the state, the 3rd.
  constexpr std::size_t kSessionField = 6 - 3, kUserTime = 14 - 3, kSystemTime = 15 - 3;
  Activity activity;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = ProcessStat(std::atoi(name.c_str()));
    if (fields.size() <= kSystemTime || std::atoi(fields[kSessionField].c_str()) != session)
      continue;
    activity.ticks +=
        std::atoll(fields[kUserTime].c_str()) + std::atoll(fields[kSystemTime].c_str());
    activity.busy = activity.busy || fields[0] == "R" || fields[0] == "D";
  }
  return activity;
}

std::string WaitChannel(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(file, channel);
  return channel;
}

std::optional<pid_t> FirstChild(pid_t parent) {
  const std::string children =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  pid_t pid = 0;
  if (std::ifstream(children) >> pid) return pid;
  return std::nullopt;
}

bool HoldsOpen(pid_t pid, const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) return true;
  }
  return false;
}

}  // namespace fil::testing
