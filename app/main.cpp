// Filamentarium: a cross-reference of vacuum-tube substitutions kept in
// "tube.dat" in the current directory, run from an 80x25 colour menu or, one
// subcommand at a time, from a shell.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/cli/cli.h"
#include "app/menu.h"
#include "platform/console/emergency_restore.h"
#include "platform/console/signals.h"
#include "platform/console/tty_terminal.h"
#include "platform/fatal/fatal.h"

namespace {

int RunMenu() {
  // Handlers first, so that no signal can leave the terminal in the
  // program's modes; the emergency restore does nothing until it is set up.
  fil::InstallSignalHandlers();
  std::string reason;
  std::unique_ptr<fil::TtyTerminal> terminal = fil::TtyTerminal::Open(reason);
  if (!terminal) {
    std::fprintf(stderr, "filamentarium: %s\n", reason.c_str());
    return EXIT_FAILURE;
  }
  fil::Console console(*terminal);
  // The console is the printer's LongWorkHooks: a printer that blocks still
  // lets Ctrl-C end the program.
  fil::PrinterChannel printer(std::getenv("LPT1"), &console);
  // A printer that cannot be reached ends the program at the first text the
  // screen shows, as any failed output would.
  console.SetPendingError(printer.OpenError(), printer.OpenReason());

  fil::Devices devices{console, printer};
  try {
    fil::RunMenuProgram(devices);
  } catch (const fil::IoError& error) {
    // The one place the menu reports a failed operation, whichever layer
    // found it; the owners on the way up have cleaned up after it. The
    // report shows below the screen as it was when the operation failed.
    console.Flush();
    terminal->Restore();
    fil::EndWithRuntimeError(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The fatal report gives the terminal back before it speaks, and the
  // console's endings (Ctrl-Break, a termination request) go the same way.
  fil::SetTerminalRestore(&fil::EmergencyRestore);
  fil::SetProgramEnd(&fil::EndProgram);
  // Long work shows how far it has come once it has run for a second, on the
  // standard error when that is a terminal.
  return fil::RunCommandLine(argc, argv, &RunMenu, {STDERR_FILENO, std::chrono::seconds(1)});
}
