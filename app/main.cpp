// Filamentarium: a cross-reference of vacuum-tube substitutions kept in
// "tube.dat" in the current directory, run from an 80x25 colour menu.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/menu.h"
#include "platform/console/signals.h"
#include "platform/console/tty_terminal.h"
#include "platform/fatal/fatal.h"

namespace {

fil::Console* g_console = nullptr;
fil::Terminal* g_terminal = nullptr;

// Hands pending output on and gives the terminal back, on every way out.
void Shutdown() {
  if (g_console != nullptr) g_console->Flush();
  if (g_terminal != nullptr) g_terminal->Restore();
}

}  // namespace

int main() {
  // Handlers first, so that no signal can leave the terminal in the
  // program's modes; the emergency restore does nothing until it is set up.
  fil::InstallSignalHandlers(&fil::TtyTerminal::EmergencyRestore, &fil::TtyTerminal::Resume);
  std::string reason;
  std::unique_ptr<fil::TtyTerminal> terminal = fil::TtyTerminal::Open(reason);
  if (!terminal) {
    std::fprintf(stderr, "filamentarium: %s\n", reason.c_str());
    return EXIT_FAILURE;
  }
  fil::Console console(*terminal);
  g_terminal = terminal.get();
  g_console = &console;
  fil::SetShutdownHook(&Shutdown);

  fil::PrinterChannel printer(std::getenv("LPT1"));
  // A printer that cannot be reached ends the program at the first text the
  // screen shows, as any failed output would.
  console.SetPendingError(printer.OpenError(), printer.OpenReason());

  fil::Devices devices{console, printer};
  fil::RunMenuProgram(devices);
}
