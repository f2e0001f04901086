#include "app/server/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace fil {
namespace {

const sockaddr_in& V4(const ListenAddress& address) noexcept {
  return reinterpret_cast<const sockaddr_in&>(address.socket_address);
}

const sockaddr_in6& V6(const ListenAddress& address) noexcept {
  return reinterpret_cast<const sockaddr_in6&>(address.socket_address);
}

bool IsV4(const ListenAddress& address) noexcept {
  return address.socket_address.ss_family == AF_INET;
}

std::optional<unsigned> ParsePort(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned port = 0;
  for (const char c : digits) port = port * 10 + static_cast<unsigned>(c - '0');
  if (port > 65535) return std::nullopt;
  return port;
}

}  // namespace

bool ListenAddress::Loopback() const noexcept {
  if (IsV4(*this)) return (ntohl(V4(*this).sin_addr.s_addr) >> 24) == 127;
  return IN6_IS_ADDR_LOOPBACK(&V6(*this).sin6_addr);
}

bool ListenAddress::Wildcard() const noexcept {
  if (IsV4(*this)) return V4(*this).sin_addr.s_addr == htonl(INADDR_ANY);
  return IN6_IS_ADDR_UNSPECIFIED(&V6(*this).sin6_addr);
}

std::string ListenAddress::Host() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsV4(*this)) {
    ::inet_ntop(AF_INET, &V4(*this).sin_addr, text, sizeof text);
    return text;
  }
  ::inet_ntop(AF_INET6, &V6(*this).sin6_addr, text, sizeof text);
  return std::string("[") + text + "]";
}

unsigned ListenAddress::Port() const noexcept {
  return ntohs(IsV4(*this) ? V4(*this).sin_port : V6(*this).sin6_port);
}

void ListenAddress::SetPort(unsigned port) noexcept {
  const auto network = htons(static_cast<std::uint16_t>(port));
  if (IsV4(*this)) {
    reinterpret_cast<sockaddr_in&>(socket_address).sin_port = network;
  } else {
    reinterpret_cast<sockaddr_in6&>(socket_address).sin6_port = network;
  }
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string& problem) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    problem = "give HOST:PORT, such as 127.0.0.1:8080, or :PORT";
    return std::nullopt;
  }
  std::string host(text.substr(0, colon));
  const std::optional<unsigned> port = ParsePort(text.substr(colon + 1));
  if (!port) {
    problem = "the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  if (host.empty() || host == "localhost") host = "127.0.0.1";

  ListenAddress address;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.socket_address);
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6.sin6_addr) == 1) {
      address.length = sizeof(sockaddr_in6);
    }
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.socket_address);
    v4.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) address.length = sizeof(sockaddr_in);
  }
  if (address.length == 0) {
    problem = "'" + host +
              "' is not an IP address: give one such as 0.0.0.0 or 192.168.1.20, an IPv6 "
              "address in brackets such as [::1], or localhost";
    return std::nullopt;
  }
  address.SetPort(*port);
  return address;
}

}  // namespace fil
