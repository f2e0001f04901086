#include "exchange/xlsx.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::TempDir;
using testing::WriteFile;

// One member of a zip file, through unzip.
std::string Unzipped(const std::string& zip, const std::string& member) {
  const std::string command = "unzip -p '" + zip + "' '" + member + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
    text.append(block, got);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

TEST(XlsxTest, EveryCellIsTextAndNothingIsLeftBehind) {
  TempDir scratch;
  const char* const previous = std::getenv("TMPDIR");
  ::setenv("TMPDIR", scratch.path().c_str(), 1);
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
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

  TempDir dir;
  WriteFile(dir.File("tubes.xlsx"), bytes);
  const std::string sheet = Unzipped(dir.File("tubes.xlsx"), "xl/worksheets/sheet1.xml");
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
