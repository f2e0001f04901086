// The CSV reader takes its input as it streams in: whatever the sizes of the
// pieces, the rows, their records and their problems come out the same.

#include "exchange/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace fil {
namespace {

// The input `text`, handed on `piece` bytes at a time.
ByteSource InPieces(const std::string& text, std::size_t piece) {
  return [&text, piece, at = std::size_t{0}](char* into, std::size_t room) mutable {
    const std::size_t n = std::min({piece, room, text.size() - at});
    std::memcpy(into, text.data() + at, n);
    at += n;
    return n;
  };
}

// Records as "tube|substitute", problems as "line: reason".
std::vector<std::string> Shown(const ParsedRecords& parsed) {
  std::vector<std::string> shown;
  for (const ExchangedRecord& r : parsed.records) {
    shown.push_back(r.tube + "|" + r.substitute + (r.note.empty() ? "" : "|" + r.note));
  }
  for (const InputProblem& p : parsed.problems) {
    shown.push_back(std::to_string(p.line) + ": " + p.reason);
  }
  return shown;
}

TEST(CsvReaderTest, RowsComeOutTheSameWhateverThePiecesOfInput) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBFtube,substitute\r\n6L6,KT66\r\n", {"6L6|KT66"}},
      // CR LF, LF and CR row ends; a line break inside quotes counts as a line.
      {"tube,substitute\r\nA,\"x\r\ny\"\nB,C\rD,\"E\"\"F\"\r\n,G\r\n",
       {"B|C", "D|E\"F", "2: substitute: holds a control character", "6: empty tube number"}},
      {"TUBE , Substitute\n\n  A  ,  \" B \"  \n", {"A| B "}},
      {"tube,substitute,note\nA,B, why \nC,D\n",
       {"A|B|why", "3: expected 3 fields (tube,substitute,note), found 2"}},
      {"tube,substitute\nA,\"B\nC,D\n", {"2: a quoted field is never closed (opened on line 2)"}},
      {"tube,substitute\nA,\"B\"x\nC,D\"\nE,F",
       {"E|F", "2: text after the closing quote of a field",
        "3: a quote inside a field that is not quoted"}},
      {"tube,subst\r\nA,B\r\n",
       {"A|B", "1: the first row must be the header tube,substitute,note or tube,substitute"}},
      {"", {"1: no header row tube,substitute,note"}},
      {"tube,substitute\n" + std::string(kLongestRow, 'x') + ",\nA,B\n",
       {"2: row longer than 65536 bytes: the input is not read further"}},
      {"tube,substitute\n" + std::string(kLongestRow - 3, 'x') + ",y\nA,B\n",
       {"A|B", "2: tube number longer than 10 characters"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> whole = Shown(ParseCsv(c.text));
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> sorted = whole;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected) << c.text.substr(0, 40);
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) {
      const std::unique_ptr<RecordReader> reader = CsvReader(InPieces(c.text, piece));
      EXPECT_EQ(Shown(ReadAll(*reader)), whole)
          << c.text.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace fil
