#include <string>

#include "store/commands.h"
#include "store/prompts.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

enum class Report { kScreen, kPrinter };

// C and P run the same steps and differ only in where a match goes.
CommandEnd LookUp(Devices& devices, Report report) {
  Console& console = devices.console;
  console.ClearScreen();
  const TubeKey key = PromptTubeNumber(console);
  console.WriteLine();
  console.SetForeground(kLightRed);

  TextFile file(kSubstitutionFileName, &console);
  if (file.TryOpenForReading() != kIoOk) return CannotFindCrossReference(console);
  console.WriteLine();

  long long matches = 0;
  std::string line;
  ScanSubstitutions(file, kLookupLimit,
                    [&](std::string_view key_field, std::string_view substitute) {
                      if (!KeyMatches(key_field, key)) return;
                      console.SetForeground(kYellow);
                      ++matches;
                      if (report == Report::kScreen) {
                        line.assign("Substitute : ").append(substitute);
                        console.WriteLine(line);
                      } else {
                        line.assign(substitute).append(" is a substitute for ").append(key);
                        devices.printer.WriteLine(line);
                      }
                    });
  if (report == Report::kPrinter) devices.printer.EndJob();

  if (matches == 0) {
    console.WriteLine("There is currently no cross reference available for " + key);
  }
  return CommandEnd::kPause;
}

}  // namespace

CommandEnd CrossReferenceTube(Devices& devices) { return LookUp(devices, Report::kScreen); }

CommandEnd PrintCrossReference(Devices& devices) { return LookUp(devices, Report::kPrinter); }

}  // namespace fil
