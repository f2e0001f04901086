#pragma once

#include "app/menu/commands.h"

namespace fil {

// The blue panel of the menu and of the opening screen: where it starts and
// how wide it is.
inline constexpr int kPanelColumn = 15;
inline constexpr int kPanelWidth = 50;

// Caps Lock around each selection: on while a selection is read and a command
// runs, so that letters typed without Shift arrive in upper case.
void CapsLockOn(Console& console) noexcept;
void CapsLockOff(Console& console) noexcept;

void MenuScreen(Console& console);
// Shows the prompt, reads one selection and runs the command it names.
void MenuSelection(Devices& devices);
// The common ending of the commands and title screens.
void PressReturnPause(Console& console);
[[noreturn]] void ExitProgram(Console& console);

// Start-up's screens, then the menu loop, which never returns.
[[noreturn]] void RunMenuProgram(Devices& devices);

}  // namespace fil
