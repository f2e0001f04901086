// serve: the cross-reference of the folder, read-only, to a browser or a
// script over HTTP, until Ctrl-C.

#include "app/server/serve.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

std::string ThisMachine() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "THIS-MACHINE";
  return name;
}

// One line: where to open it, and who can.
std::string Announcement(const ListenAddress& address) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::current_path(error) / kSubstitutionFileName;
  const std::string port = std::to_string(address.Port());
  std::string line = "Serving " + file.string() + " read-only at http://";
  if (address.Wildcard()) {
    line += ThisMachine() + ":" + port + "/ (port " + port +
            " of every address of this machine, with no login";
  } else if (address.Loopback()) {
    line += address.Host() + ":" + port + "/ (to this machine only";
  } else {
    line += address.Host() + ":" + port + "/ (with no login";
  }
  return line + "; Ctrl-C ends)\n";
}

int RunServe(const std::string& listen) {
  std::string problem;
  const std::optional<ListenAddress> address = ParseListenAddress(listen, problem);
  if (!address) return Fail(listen, problem);
  const bool served = Serve(
      *address,
      [](const ListenAddress& where) {
        Print(Announcement(where));
        Finish(kSuccess);
      },
      problem);
  return served ? kSuccess : Fail(listen, problem);
}

}  // namespace

void AddServeCommand(CLI::App& app, int& status) {
  const auto listen = std::make_shared<std::string>(kDefaultListen);
  CLI::App* serve = AddSubcommand(
      app, status,
      {"serve",
       "Serve a read-only page and JSON API of the cross-reference until Ctrl-C: "
       "/?q=NAME, /api/lookup?tube=NAME, /api/reverse?substitute=NAME, "
       "/api/search?pattern=GLOB.",
       "filamentarium serve --listen 0.0.0.0:8080   # the phone at the bench can open it"},
      [listen] { return RunServe(*listen); });
  serve
      ->add_option("--listen", *listen,
                   "HOST:PORT to listen at (default 127.0.0.1:8080, this machine only; :PORT "
                   "keeps 127.0.0.1, port 0 takes a free one; 0.0.0.0:PORT lets the network "
                   "in, with no login)")
      ->option_text("HOST:PORT")
      ->check(
          [](const std::string& text) {
            std::string problem;
            return ParseListenAddress(text, problem) ? std::string() : text + ": " + problem;
          },
          "HOST:PORT");
}

}  // namespace fil
