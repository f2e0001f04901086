#include <string>

#include "platform/fatal/fatal.h"
#include "platform/files/durable_file.h"
#include "store/change_lock.h"
#include "store/commands.h"
#include "store/prompts.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr char kMediumShade = static_cast<char>(177);
constexpr std::size_t kAnswerLimit = 2;

// Appends the records of the work file to the cross-reference, then erases
// the work file. The records are gathered first and land in one piece, so a
// failure leaves the cross-reference as it was.
void MergeWorkFile(const DataEnd& data_end) {
  TextFile work(kWorkFileName);
  work.OpenForReading();
  std::string bytes;
  SubstitutionRecord record;
  while (!work.AtEndOfFile()) {
    ReadSubstitutionRecord(work, kCopyLimit, record);
    bytes.append(record.key).append(record.substitute).append("\r\n");
  }
  work.CloseFile();
  if (IoErrorCode code = AppendAfterData(kSubstitutionFileName, bytes, data_end); code != kIoOk) {
    FatalIoError(code);
  }
  work.DeleteFile();
}

CommandEnd EnterSubstitutes(Console& console, const TubeKey& key, const DataEnd& data_end) {
  console.ClearScreen();
  console.SetForeground(kLightCyan);
  console.GoTo(10, 5);
  console.WriteLine("Enter the substitute numbers now.  End by entering '*' alone.");

  TextFile work(kWorkFileName);
  work.CreateForWriting();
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
  work.CloseFile();

  console.SetForeground(kLightBlue);
  console.WriteLine();
  console.GoTo(20, 10);
  console.WriteText(key);
  console.WriteText(" will be entered with ");
  console.WriteText(entries - 1);
  console.WriteLine(" entries.");

  console.SetForeground(kWhite);
  TextFile review(kWorkFileName);
  if (review.TryOpenForReading() != kIoOk) {
    console.WriteLine(CannotFind(kWorkFileName));
    return CommandEnd::kNoPause;
  }
  console.WriteLine();
  ScanOpenFile(review, kLookupLimit, [&](std::string_view, std::string_view substitute) {
    console.SetForeground(kYellow);
    console.WriteLine(substitute);
  });

  console.WriteLine();
  console.WriteText("Save this information :");
  if (IsYes(console.ReadLine(kAnswerLimit))) MergeWorkFile(data_end);
  return CommandEnd::kPause;
}

}  // namespace

CommandEnd AddTube(Devices& devices) {
  Console& console = devices.console;
  console.ClearScreen();
  FolderLock lock;
  if (!LockForChange(console, lock)) return CommandEnd::kPause;
  console.GoTo(5, 5);
  const TubeKey key = PromptTubeNumber(console);
  console.WriteLine();
  console.SetForeground(kLightRed);

  TextFile file(kSubstitutionFileName);
  if (file.TryOpenForReading() != kIoOk) {
    // A cross-reference is never created from nothing; without one there is
    // nothing to add to, so say so and go back to the menu.
    console.GoTo(5, 6);
    console.WriteLine(CannotFind(kSubstitutionFileName));
    return CommandEnd::kPause;
  }
  console.WriteLine();

  long long matches = 0;
  ScanRecords(file, kLookupLimit, [&](std::string_view key_field, std::string_view) {
    if (KeyMatches(key_field, key)) ++matches;
  });
  // Where the data ended, so that the merge need not read the file again.
  const DataEnd data_end = DataEndOf(file.Descriptor(), file.Position());
  file.CloseFile();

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
  return EnterSubstitutes(console, key, data_end);
}

}  // namespace fil
