#include <string>

#include "app/menu/change_lock.h"
#include "app/menu/commands.h"
#include "app/menu/prompts.h"
#include "store/record_changes.h"
#include "store/substitution_file.h"

namespace fil {
CommandEnd DeleteTube(Devices& devices) {
  Console& console = devices.console;
  console.ClearScreen();
  FolderLock lock(kSubstitutionFileName);
  if (!LockForChange(console, lock)) return CommandEnd::kPause;
  const TubeKey key = PromptTubeNumber(console);
  console.WriteLine();

  // A kept line goes back whole, however long it is; only its line end is
  // made CR LF.
  CopyCounts counts;
  Replacement replacement(
      [&](TextFile& file, TextFile& work) { counts = CopyRecordsExcept(file, key, work); },
      &console);
  // The cross-reference is looked for before the work file is made, so that
  // a missing one leaves nothing behind.
  if (replacement.Prepare() != kIoOk) {
    console.SetForeground(kLightRed);
    return CannotFindCrossReference(console);
  }

  console.SetForeground(kLightRed);
  console.WriteText(counts.read - counts.copied);
  console.WriteLine(" entries will be deleted! ");
  console.SetForeground(kYellow);
  console.WriteText("Continue with erasure :");
  if (IsYes(console.ReadLine(kAnswerLimit))) {
    ThrowIfFailed(replacement.Commit(lock), kSubstitutionFileName);
    // After a rebuild the count is that of the file really replaced.
    console.SetForeground(kWhite);
    console.WriteText(key);
    console.WriteText(" and ");
    console.WriteText(counts.read - counts.copied);
    console.WriteLine(" entries have been deleted.");
    if (const IoErrorCode unsynced = replacement.unsynced(); unsynced != kIoOk) {
      // Told in the report's second line, which names the file.
      throw IoError(unsynced, {},
                    std::string(kSubstitutionFileName) + ": the records are deleted, " +
                        MayNotSurvivePowerLoss(unsynced));
    }
  } else {
    ThrowIfFailed(replacement.Abandon(), kWorkFileName);
    console.SetForeground(kWhite);
    console.WriteLine("Nothing has been deleted.");
  }
  return CommandEnd::kPause;
}

}  // namespace fil
