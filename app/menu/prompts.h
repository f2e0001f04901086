#pragma once

#include <string>

#include "app/menu/commands.h"
#include "platform/console/console.h"
#include "store/substitution_file.h"

namespace fil {

// "Tube Number :" at the cursor, then the typed number in key form.
inline TubeKey PromptTubeNumber(Console& console) {
  console.WriteText("Tube Number :");
  return PadTubeNumber(console.ReadLine(kTypedLimit));
}

// Yes/no answers keep at most two characters.
inline constexpr std::size_t kAnswerLimit = 2;

// A yes is exactly "Y" or "y"; every other answer is no.
inline bool IsYes(const std::string& answer) noexcept { return answer == "Y" || answer == "y"; }

// Shown where a file cannot be opened.
inline std::string CannotFind(const char* file_name) {
  return std::string("Cannot find ") + file_name;
}

// Says at the cursor, in the colours in force, that the cross-reference
// cannot be opened. Without one there is nothing to look up, add to or
// delete from, so the command ends through its pause and the menu returns,
// rather than the program stopping.
inline CommandEnd CannotFindCrossReference(Console& console) {
  console.WriteLine(CannotFind(kSubstitutionFileName));
  return CommandEnd::kPause;
}

}  // namespace fil
