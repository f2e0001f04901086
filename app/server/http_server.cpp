#include "app/server/http_server.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "app/server/microhttpd.h"
#include "platform/base/descriptor.h"

namespace fil {
namespace {

// What one client may cost. A request line and its headers fit in a
// connection's memory (a longer line gets 414); a connection that says
// nothing for the timeout is closed; and one address cannot take every
// connection.
constexpr unsigned kConnectionMemory = 16 * 1024;
constexpr unsigned kIdleSeconds = 10;
constexpr unsigned kMostConnections = 1024;
constexpr unsigned kMostConnectionsPerAddress = 256;

Descriptor Listen(ListenAddress& address, std::string& problem) {
  Descriptor socket(
      ::socket(address.socket_address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto failed = [&](const char* step) {
    problem = std::string(step) + ": " + std::strerror(errno);
    return Descriptor();
  };
  if (!socket) return failed("socket");
  // A server started again at once gets its port back.
  const int on = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return failed("setsockopt");
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address.socket_address),
             address.length) != 0) {
    return failed("bind");
  }
  if (::listen(socket.get(), SOMAXCONN) != 0) return failed("listen");
  socklen_t length = sizeof address.socket_address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address.socket_address), &length) !=
      0) {
    return failed("getsockname");
  }
  address.length = length;
  return socket;
}

std::optional<std::string> Value(const MicroHttpd& http, MHD_Connection* connection,
                                 MHD_ValueKind kind, std::string_view key) {
  const char* value = nullptr;
  std::size_t size = 0;
  if (http.lookup_connection_value_n(connection, kind, key.data(), key.size(), &value, &size) !=
      MHD_YES) {
    return std::nullopt;
  }
  return value == nullptr ? std::string() : std::string(value, size);
}

MHD_Result Queue(const MicroHttpd& http, MHD_Connection* connection, const HttpAnswer& answer) {
  MHD_Response* response = http.create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : answer.headers) {
    http.add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued = http.queue_response(connection, answer.status, response);
  http.destroy_response(response);
  return queued;
}

// Whether the request announces a body. This server reads none: such a
// request is answered as soon as its headers are in, and its connection
// closed, rather than read to its end.
bool AnnouncesBody(const MicroHttpd& http, MHD_Connection* connection) {
  const std::optional<std::string> length =
      Value(http, connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return (length && *length != "0") ||
         Value(http, connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
}

// Called by the library for a request once its headers are in, and again
// once all of it is. Answered at the first call, a request is taken as
// whole, and its connection closed after the answer; so a plain GET or
// HEAD, which keeps its connection, is answered at the second.
MHD_Result OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char*, std::size_t*, void** request_state) {
  static int headers_read;
  const auto& server = *static_cast<const HttpServer*>(context);
  const MicroHttpd& http = server.http();
  try {
    const std::string_view verb = method;
    if (*request_state == nullptr && (verb == "GET" || verb == "HEAD") &&
        !AnnouncesBody(http, connection)) {
      *request_state = &headers_read;
      return MHD_YES;
    }
    const std::optional<std::string> host = Value(http, connection, MHD_HEADER_KIND, "Host");
    const HttpRequest request{verb, url,
                              [&http, connection](std::string_view name) {
                                return Value(http, connection, MHD_GET_ARGUMENT_KIND, name);
                              },
                              host ? std::optional<std::string_view>(*host) : std::nullopt};
    return Queue(http, connection, Respond(request, server.audience()));
  } catch (const std::exception&) {
    // Nothing may unwind through the library; the connection is dropped.
    return MHD_NO;
  }
}

}  // namespace

std::unique_ptr<HttpServer> HttpServer::Start(const ListenAddress& address, std::string& problem) {
  std::unique_ptr<HttpServer> server(new HttpServer(address));
  server->http_ = MicroHttpd::Load(problem);
  if (server->http_ == nullptr) return nullptr;
  Descriptor socket = Listen(server->address_, problem);
  if (!socket) return nullptr;
  server->audience_ = {server->address_.Loopback(), server->address_.Host()};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
  if (address.socket_address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  server->daemon_ = server->http_->start_daemon(
      flags, 0, nullptr, nullptr, &OnRequest, server.get(), MHD_OPTION_LISTEN_SOCKET, socket.get(),
      MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<std::size_t>(kConnectionMemory), MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_LIMIT, kMostConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      kMostConnectionsPerAddress, MHD_OPTION_END);
  if (server->daemon_ == nullptr) {
    problem = "the HTTP server could not start";
    return nullptr;
  }
  // The library closes the socket when it stops.
  socket.Release();
  return server;
}

HttpServer::~HttpServer() {
  if (daemon_ != nullptr) http_->stop_daemon(daemon_);
}

}  // namespace fil
