#include "app/server/serve.h"

#include <pthread.h>

#include <csignal>

#include "app/server/http_server.h"

namespace fil {
namespace {

// The ending signals held back while the server runs: the threads it
// starts inherit the mask, so that the signal comes to the one thread that
// waits for it, and none is cut short in the middle of an answer.
class HeldEndingSignals {
 public:
  HeldEndingSignals() noexcept {
    sigemptyset(&endings_);
    sigaddset(&endings_, SIGINT);
    sigaddset(&endings_, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &endings_, &before_);
  }
  ~HeldEndingSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldEndingSignals(const HeldEndingSignals&) = delete;
  HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;

  void Wait() const noexcept {
    int signal = 0;
    while (::sigwait(&endings_, &signal) != 0) {
    }
  }

 private:
  sigset_t endings_{};
  sigset_t before_{};
};

}  // namespace

bool Serve(const ListenAddress& address, const std::function<void(const ListenAddress&)>& listening,
           std::string& problem) {
  // A client that goes away in the middle of an answer must not end the
  // server.
  std::signal(SIGPIPE, SIG_IGN);
  const HeldEndingSignals endings;
  const std::unique_ptr<HttpServer> server = HttpServer::Start(address, problem);
  if (!server) return false;
  listening(server->address());
  endings.Wait();
  return true;
}

}  // namespace fil
