#pragma once

#include <string>

#include "platform/console/console.h"
#include "store/substitution_file.h"

namespace fil {

// "Tube Number :" at the cursor, then the typed number in key form.
inline TubeKey PromptTubeNumber(Console& console) {
  console.WriteText("Tube Number :");
  return PadTubeNumber(console.ReadLine(kTypedLimit));
}

// A yes is exactly "Y" or "y"; every other answer is no.
inline bool IsYes(const std::string& answer) noexcept { return answer == "Y" || answer == "y"; }

// Shown where the cross-reference cannot be opened.
inline std::string CannotFind(const char* file_name) {
  return std::string("Cannot find ") + file_name;
}

}  // namespace fil
