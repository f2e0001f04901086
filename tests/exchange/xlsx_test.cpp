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
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;)
    text.append(block, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

TEST(XlsxTest, EveryCellIsTextAndNothingIsLeftBehind) {
  TempDir scratch;
  const char* const previous = std::getenv("TMPDIR");
  ::setenv("TMPDIR", scratch.Path().c_str(), 1);
  std::string bytes;
  {
    XlsxWorkbook workbook;
    // Names a spreadsheet would read as numbers, and one of code page 437.
    for (const auto& [tube, substitute] :
         {std::pair{"25E5", "PL36"}, {"007", "1.50"}, {"6L6", "1E3"}, {"\x82L84", ""}}) {
      ASSERT_TRUE(workbook.Append(tube, substitute)) << workbook.problem();
    }
    ASSERT_TRUE(workbook.Finish([&](std::string_view piece) { bytes.append(piece); }))
        << workbook.problem();
  }
  if (previous != nullptr)
    ::setenv("TMPDIR", previous, 1);
  else
    ::unsetenv("TMPDIR");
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
  EXPECT_EQ(
      cells,
      "A1=tube B1=substitute A2=25E5 B2=PL36 A3=007 B3=1.50 A4=6L6 B4=1E3 A5=\xC3\xA9L84 B5= ");
  EXPECT_EQ(sheet.find("<v>"), std::string::npos) << "no cell holds a number";
}

}  // namespace
}  // namespace fil
