#include "platform/printer/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/console/signals.h"
#include "platform/fatal/fatal.h"

extern char** environ;

namespace fil {
namespace {

// True when an executable `program` lies in one of the folders of PATH, as
// the shell would find it.
bool FoundOnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    if (folder.empty()) folder = ".";
    const std::string candidate = std::string(folder) + "/" + std::string(program);
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

// Owns what posix_spawn needs and lets it go on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

PrinterChannel::PrinterChannel(const char* lpt1) {
  std::string_view setting = lpt1 != nullptr ? lpt1 : "";
  if (lpt1 == nullptr && FoundOnPath("lp")) setting = "|lp";
  if (setting.empty()) return;  // no printer attached
  if (setting.front() == '|') {
    kind_ = Kind::kCommand;
    command_ = std::string(setting.substr(1));
    return;
  }
  kind_ = Kind::kPath;
  const std::string path(setting);
  // Opened without waiting: a device or pipe that nobody serves must give an
  // error now, not hold the program before its first screen.
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    open_error_ = IoErrorFromErrno(errno, IoOperation::kOpen, true);
    return;
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0) {
    open_error_ = IoErrorFromErrno(errno, IoOperation::kOpen, true);
    return;
  }
  device_ = !S_ISREG(info.st_mode);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    open_error_ = IoErrorFromErrno(errno, IoOperation::kOpen, true);
    return;
  }
  // A printer on a serial line gets the bytes unaltered: no CR added to LF.
  termios modes;
  if (::isatty(fd_) && ::tcgetattr(fd_, &modes) == 0) {
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(fd_, TCSANOW, &modes);
  }
}

PrinterChannel::~PrinterChannel() {
  // A job still running is ended quietly: its input closed, the command
  // waited for, so no process is left behind.
  if (fd_ >= 0) ::close(fd_);
  if (child_ >= 0) {
    int status;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void PrinterChannel::WriteLine(std::string_view text) {
  switch (kind_) {
    case Kind::kNone:
      FatalIoError(kDeviceNotReady);
    case Kind::kPath:
      if (open_error_ != kIoOk) FatalIoError(open_error_);
      break;
    case Kind::kCommand:
      if (child_ < 0) StartJob();
      break;
  }
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  WriteAll(line);
}

void PrinterChannel::EndJob() {
  if (kind_ != Kind::kCommand || child_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  const int child = child_;
  child_ = -1;
  int status = 0;
  int result;
  while ((result = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    // A print command that never ends must not hold off Ctrl-C or SIGTERM.
    ActOnRequests();
  }
  if (result < 0) FatalIoError(IoErrorFromErrno(errno, IoOperation::kClose, true));
  // A print command that fails or dies has not printed the job.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) FatalIoError(kWriteFault);
}

void PrinterChannel::StartJob() {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    FatalIoError(IoErrorFromErrno(errno, IoOperation::kOpen, true));
  }
  SpawnSetup setup;
  // The command reads the job on its standard input; what it says itself
  // must not draw over the screen.
  posix_spawn_file_actions_adddup2(&setup.actions_, pipe_ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, STDOUT_FILENO, STDERR_FILENO);
  // It starts with the signals as a shell would give them, whatever this
  // program ignores or blocks.
  sigset_t defaults;
  sigset_t none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes_, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes_, &none);
  // In a process group of its own, Ctrl-C at the terminal stops this program,
  // not the print job it has handed on.
  posix_spawnattr_setpgroup(&setup.attributes_, 0);
  posix_spawnattr_setflags(&setup.attributes_,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
  pid_t child;
  const int error = posix_spawn(&child, "/bin/sh", &setup.actions_, &setup.attributes_,
                                const_cast<char* const*>(argv), environ);
  ::close(pipe_ends[0]);
  if (error != 0) {
    ::close(pipe_ends[1]);
    FatalIoError(IoErrorFromErrno(error, IoOperation::kOpen, true));
  }
  fd_ = pipe_ends[1];
  child_ = child;
}

void PrinterChannel::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        // A printer that blocks must not hold off Ctrl-C or SIGTERM.
        ActOnRequests();
        continue;
      }
      FatalIoError(IoErrorFromErrno(errno, IoOperation::kWrite, device_));
    }
    if (written == 0) FatalIoError(device_ ? kWriteFault : kDiskFull);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace fil
