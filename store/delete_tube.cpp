#include <string>

#include "platform/fatal/fatal.h"
#include "platform/files/durable_file.h"
#include "store/change_lock.h"
#include "store/commands.h"
#include "store/prompts.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr std::size_t kAnswerLimit = 2;

}  // namespace

CommandEnd DeleteTube(Devices& devices) {
  Console& console = devices.console;
  console.ClearScreen();
  FolderLock lock;
  if (!LockForChange(console, lock)) return CommandEnd::kPause;
  const TubeKey key = PromptTubeNumber(console);
  console.WriteLine();

  // Look for the cross-reference before making the work file, so that a
  // missing one leaves nothing behind.
  TextFile file(kSubstitutionFileName);
  if (file.TryOpenForReading() != kIoOk) {
    console.SetForeground(kLightRed);
    console.WriteLine(CannotFind(kSubstitutionFileName));
    return CommandEnd::kPause;
  }

  TextFile work(kWorkFileName);
  work.CreateForWriting();
  // A kept line goes back whole, however long it is; only its line end is
  // made CR LF.
  const CopyCounts counts = CopyRecordsExcept(file, key, work);
  file.CloseFile();
  work.CloseFile();
  const long long records_deleted = counts.read - counts.copied;

  console.SetForeground(kLightRed);
  console.WriteText(records_deleted);
  console.WriteLine(" entries will be deleted! ");
  console.SetForeground(kYellow);
  console.WriteText("Continue with erasure :");
  if (IsYes(console.ReadLine(kAnswerLimit))) {
    if (IoErrorCode code = ReplaceFile(kWorkFileName, kSubstitutionFileName); code != kIoOk) {
      FatalIoError(code);
    }
    console.SetForeground(kWhite);
    console.WriteText(key);
    console.WriteText(" and ");
    console.WriteText(records_deleted);
    console.WriteLine(" entries have been deleted.");
  } else {
    work.DeleteFile();
    console.SetForeground(kWhite);
    console.WriteLine("Nothing has been deleted.");
  }
  return CommandEnd::kPause;
}

}  // namespace fil
