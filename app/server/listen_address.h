#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace fil {

// Where the server listens: an IPv4 or IPv6 address and a port.
struct ListenAddress {
  sockaddr_storage socket_address{};
  socklen_t length = 0;

  // The loopback range (127.0.0.0/8, ::1): only this machine can connect.
  bool Loopback() const noexcept;
  // Any address of the machine (0.0.0.0, ::).
  bool Wildcard() const noexcept;
  // The address as a URL writes it: 127.0.0.1, [::1].
  std::string Host() const;
  unsigned Port() const noexcept;
  void SetPort(unsigned port) noexcept;
};

// The address the server takes by default: loopback only.
inline constexpr char kDefaultListen[] = "127.0.0.1:8080";

// Reads HOST:PORT, where HOST is an IPv4 address, an IPv6 address in
// brackets, `localhost` or nothing (the loopback address 127.0.0.1), and
// PORT a number up to 65535 (0: a free port that the system picks). On a
// failure, says why in `problem`.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem);

}  // namespace fil
