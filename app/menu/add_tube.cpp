#include <string>

#include "app/menu/change_lock.h"
#include "app/menu/commands.h"
#include "app/menu/prompts.h"
#include "platform/base/cp437.h"
#include "platform/files/durable_file.h"
#include "platform/files/work_file.h"
#include "store/record_changes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Opens the work file again for reading, but only if it is still the very
// file that was written: a name can be swapped for a link meanwhile.
IoErrorCode ReopenWorkFile(TextFile& work, const FileIdentity& written) {
  if (const IoErrorCode code = work.TryOpenForReading(); code != kIoOk) return code;
  if (written.SameFile(work.Identity())) return kIoOk;
  work.CloseFile();
  return kAccessDenied;
}

// Appends the records of the work file to the cross-reference, then erases
// the work file. The records are gathered first and land in one piece, so a
// failure leaves the cross-reference as it was.
void MergeWorkFile(Console& console, const DataEnd& data_end, WorkFile& entries, FolderLock& lock) {
  TextFile work(kWorkFileName);
  ThrowIfFailed(ReopenWorkFile(work, entries.Identity()), kWorkFileName);
  std::string bytes;
  ScanSubstitutions(work, kCopyLimit, [&](std::string_view key, std::string_view substitute) {
    AppendSubstitutionRecord(bytes, key, substitute);
  });
  IoErrorCode unsynced = kIoOk;
  ThrowIfFailed(AppendRecords(bytes, unsynced, lock, data_end, &console), kSubstitutionFileName);
  // An append that had to rewrite the file built it in the work file's
  // place: the entries' file is then gone already, and nothing is removed.
  ThrowIfFailed(entries.Discard(), kWorkFileName);
  if (unsynced != kIoOk) {
    // Told in the report's second line, which names the file.
    throw IoError(unsynced, {},
                  std::string(kSubstitutionFileName) + ": the records are saved, " +
                      MayNotSurvivePowerLoss(unsynced));
  }
}

CommandEnd EnterSubstitutes(Console& console, const TubeKey& key, const DataEnd& data_end,
                            FolderLock& lock) {
  console.ClearScreen();
  console.SetForeground(kLightCyan);
  console.GoTo(10, 5);
  console.WriteLine("Enter the substitute numbers now.  End by entering '*' alone.");

  // Refused before the work file is made, so that a refusal leaves the
  // folder as it was.
  ThrowIfFailed(CheckChangeable(kSubstitutionFileName, kWorkFileName), kSubstitutionFileName);
  WorkFile entered(kWorkFileName, kSubstitutionFileName);
  entered.Create();
  TextFile& work = entered.file();
  long long entries = 0;
  std::string entry;
  do {
    ++entries;
    console.SetForeground(kWhite);
    console.GoTo(45, 7);
    console.WriteLine(std::string(10, kMediumShade));
    console.SetForeground(kLightGreen);
    console.GoTo(25, 7);
    console.WriteText("Substitute Number :");
    console.GoTo(45, 7);
    console.SetForeground(kYellow);
    entry = console.ReadLine(kTypedLimit);
    if (entry != "*") WriteSubstitutionRecord(work, key, entry);
  } while (entry != "*");
  entered.Close();
  // Whole now: whatever the answer to the question below, and whatever ends
  // the program before it, the entries stay on disk; only a save removes
  // them.
  entered.Keep();

  console.SetForeground(kLightBlue);
  console.WriteLine();
  console.GoTo(20, 10);
  console.WriteText(key);
  console.WriteText(" will be entered with ");
  console.WriteText(entries - 1);
  console.WriteLine(" entries.");

  console.SetForeground(kWhite);
  TextFile review(kWorkFileName, &console);
  if (ReopenWorkFile(review, entered.Identity()) != kIoOk) {
    console.WriteLine(CannotFind(kWorkFileName));
    return CommandEnd::kNoPause;
  }
  console.WriteLine();
  ScanSubstitutions(review, kLookupLimit, [&](std::string_view, std::string_view substitute) {
    console.SetForeground(kYellow);
    console.WriteLine(substitute);
  });

  console.WriteLine();
  console.WriteText("Save this information :");
  if (IsYes(console.ReadLine(kAnswerLimit))) MergeWorkFile(console, data_end, entered, lock);
  return CommandEnd::kPause;
}

}  // namespace

CommandEnd AddTube(Devices& devices) {
  Console& console = devices.console;
  console.ClearScreen();
  FolderLock lock(kSubstitutionFileName);
  if (!LockForChange(console, lock)) return CommandEnd::kPause;
  console.GoTo(5, 5);
  const TubeKey key = PromptTubeNumber(console);
  console.WriteLine();
  console.SetForeground(kLightRed);

  TextFile file(kSubstitutionFileName, &console);
  if (file.TryOpenForReading() != kIoOk) {
    console.GoTo(5, 6);
    return CannotFindCrossReference(console);
  }
  console.WriteLine();

  long long matches = 0;
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view) {
    if (KeyMatches(key_field, key)) ++matches;
  });
  // Where the data ended, so that the merge need not read the file again.
  const DataEnd data_end{file.Position(), file.Identity()};

  if (matches > 0) {
    console.SetForeground(kYellow);
    console.GoTo(15, 10);
    console.WriteText(key);
    console.WriteText(" exists in the database and has ");
    console.WriteText(matches);
    console.WriteLine(" entries.");
    console.SetForeground(kGreen);
    console.GoTo(28, 11);
    console.WriteText("Add more substitutes <Y/N>? ");
    if (!IsYes(console.ReadLine(kAnswerLimit))) return CommandEnd::kNoPause;
  }
  return EnterSubstitutes(console, key, data_end, lock);
}

}  // namespace fil
