#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/notes.h"
#include "store/queries.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// NAME, or NAME<TAB>NOTE, for each record a look-up found.
std::vector<std::string> Listed(Side side, std::string_view name) {
  std::vector<std::string> listed;
  for (const FoundName& found : ListWithRelation(side, name, true)) {
    listed.push_back(found.name + (found.note.empty() ? "" : "\t" + found.note));
  }
  return listed;
}

// The look-ups keep only the notes of the records their question can find,
// picked by the record's own bytes: every record found must still get its
// own note, whatever its letter case or the bytes of its substitute.
TEST(LookUpWithNotes, EachRecordFoundGetsItsOwnNote) {
  const testing::TempDir folder(true);
  folder.Write("tube.dat",
               "6L6       KT66\r\n"
               "6l6       kt66\r\n"  // the same letters, another record
               "6L6       A\tB\r\n"  // a TAB in the substitute
               "6V6       KT66\r\n"
               "EL34      6CA7\r\n");
  folder.Write("notes.dat",
               "6l6       kt66\tlower case\r\n"
               "6L6       KT66\tfirst\r\n"
               "EL34      6CA7\tnot asked about\r\n"
               "6L6       A\tB\ttab\r\n"
               "6L6       KT66\tupper case\r\n"  // the later line counts
               "6V6       kt66\tno such record\r\n");
  EXPECT_EQ(Listed(Side::kTube, "6l6"),
            (std::vector<std::string>{"KT66\tupper case", "kt66\tlower case", "A\tB\ttab"}));
  EXPECT_EQ(Listed(Side::kSubstitute, "Kt66"),
            (std::vector<std::string>{"6L6\tupper case", "6l6\tlower case", "6V6"}));

  // A reader that asks for some records keeps nothing of the others.
  const Notes some = ReadNotes([](std::string_view record) { return record.starts_with("6L6"); });
  EXPECT_EQ(*some.Find("6L6       KT66"), "upper case");
  EXPECT_EQ(some.Find("6l6       kt66"), nullptr);
  EXPECT_EQ(some.Find("EL34      6CA7"), nullptr);
}

}  // namespace
}  // namespace fil
