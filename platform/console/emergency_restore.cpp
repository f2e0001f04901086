#include "platform/console/emergency_restore.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/base/descriptor.h"

namespace fil {
namespace {

struct EmergencyState {
  int fd = -1;
  termios found{};
  termios program{};
  char leave[512] = {};
  std::size_t leave_length = 0;
  char enter[512] = {};
  std::size_t enter_length = 0;
  volatile std::sig_atomic_t armed = 0;
};
EmergencyState g_state;

void CopyInto(std::string_view bytes, char (&buffer)[512], std::size_t& length) noexcept {
  length = std::min(bytes.size(), sizeof buffer);
  std::memcpy(buffer, bytes.data(), length);
}

}  // namespace

void ArmEmergencyRestore(int fd, const termios& found, const termios& program,
                         std::string_view leave, std::string_view enter) noexcept {
  g_state.armed = 0;
  g_state.fd = fd;
  g_state.found = found;
  g_state.program = program;
  CopyInto(leave, g_state.leave, g_state.leave_length);
  CopyInto(enter, g_state.enter, g_state.enter_length);
  g_state.armed = 1;
}

void DisarmEmergencyRestore() noexcept { g_state.armed = 0; }

void EmergencyRestore() noexcept {
  if (g_state.armed == 0) return;
  const int saved_errno = errno;
  (void)WriteAll(g_state.fd, std::string_view(g_state.leave, g_state.leave_length));
  tcsetattr(g_state.fd, TCSANOW, &g_state.found);
  errno = saved_errno;
}

void EmergencyResume() noexcept {
  if (g_state.armed == 0) return;
  const int saved_errno = errno;
  tcsetattr(g_state.fd, TCSANOW, &g_state.program);
  (void)WriteAll(g_state.fd, std::string_view(g_state.enter, g_state.enter_length));
  errno = saved_errno;
}

}  // namespace fil
