#pragma once

#include "platform/console/console.h"

namespace fil {

// The title screen shown once at start-up; ends with the pause.
void OpeningScreen(Console& console);
// Draws the information picture over the screen; leaves black background set.
void InformationScreen(Console& console);
// Menu command I.
void ShowInformation(Console& console);

}  // namespace fil
