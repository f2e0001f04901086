#pragma once

#include "platform/console/console.h"
#include "platform/printer/printer.h"

namespace fil {

// What the data commands use: the console and the printer.
struct Devices {
  Console& console;
  PrinterChannel& printer;
};

// How a command ends: most with the common "PRESS RETURN" pause, which the
// menu program owns, some straight back to the menu.
enum class CommandEnd { kPause, kNoPause };

CommandEnd AddTube(Devices& devices);
CommandEnd CrossReferenceTube(Devices& devices);
CommandEnd PrintCrossReference(Devices& devices);
CommandEnd DeleteTube(Devices& devices);

}  // namespace fil
