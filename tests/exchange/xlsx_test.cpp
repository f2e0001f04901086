#include "exchange/xlsx.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One member of a zip file, through unzip.
std::string Unzipped(const std::filesystem::path& zip, const std::string& member) {
  const testing::ProcessResult unzipped =
      testing::RunProcess({.argv = {"unzip", "-p", zip.string(), member}});
  EXPECT_EQ(unzipped.status, 0) << zip << " " << member << ": " << unzipped.err;
  return unzipped.out;
}

// A sheet of N rows takes the header and N - 1 records, the last of them
// too, and says so when one more comes.
TEST(XlsxTest, ASheetTakesRecordsUpToItsLastRow) {
  constexpr std::size_t kRecords = 3;
  XlsxWorkbook workbook(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(workbook.Append("6L6", "KT" + std::to_string(i), "")) << i << workbook.problem();
  }
  EXPECT_FALSE(workbook.Append("6L6", "KT9", ""));
  EXPECT_EQ(workbook.problem(), "a worksheet holds at most 3 records");
  std::string bytes;
  EXPECT_FALSE(workbook.Finish([&](std::string_view piece) { bytes.append(piece); }));
}

TEST(XlsxTest, EveryCellIsTextAndNothingIsLeftBehind) {
  TempDir scratch;
  const char* const previous = std::getenv("TMPDIR");
  ::setenv("TMPDIR", scratch.Path().c_str(), 1);
  std::string bytes;
  {
    XlsxWorkbook workbook;
    // Names a spreadsheet would read as numbers, and one of code page 437.
    ASSERT_TRUE(workbook.Append("25E5", "PL36", "1/4/25")) << workbook.problem();
    ASSERT_TRUE(workbook.Append("007", "1.50", "")) << workbook.problem();
    ASSERT_TRUE(workbook.Append("6L6", "1E3", "")) << workbook.problem();
    ASSERT_TRUE(workbook.Append("\x82L84", "", "\x82")) << workbook.problem();
    ASSERT_TRUE(workbook.Finish([&](std::string_view piece) { bytes.append(piece); }))
        << workbook.problem();
  }
  if (previous != nullptr) {
    ::setenv("TMPDIR", previous, 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));

  TempDir dir;
  WriteFile(dir.PathOf("tubes.xlsx"), bytes);
  const std::string sheet = Unzipped(dir.PathOf("tubes.xlsx"), "xl/worksheets/sheet1.xml");
  const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"([^>]*)>(?:<is><t[^>]*>([^<]*)</t></is>)?");
  std::string cells;
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell);
       it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[2];
    // A cell with a value holds it as an inline string; only an empty one may hold none.
    if ((*it)[3].matched) {
      EXPECT_NE(attributes.find("t=\"inlineStr\""), std::string::npos) << it->str();
    }
    cells += (*it)[1].str() + "=" + (*it)[3].str() + " ";
  }
  EXPECT_EQ(cells,
            "A1=tube B1=substitute C1=note A2=25E5 B2=PL36 C2=1/4/25 A3=007 B3=1.50 C3= "
            "A4=6L6 B4=1E3 C4= A5=\xC3\xA9L84 B5= C5=\xC3\xA9 ");
  EXPECT_EQ(sheet.find("<v>"), std::string::npos) << "no cell holds a number";
}

}  // namespace
}  // namespace fil
