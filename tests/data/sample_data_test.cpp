// The bundled cross-reference must be consistent: tubes that are
// interchangeable form one group, and a substitute for one tube of a group is
// a substitute for every tube of it. A one-way substitute says why in a note,
// and every statement of its source follows from the table of facts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/check/sample_facts.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;

// (tube number, substitute): the substitute can stand in for the tube.
using Pair = std::pair<std::string, std::string>;

// The lines of a sample file, each checked to end in CR LF.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "last line without CR LF";
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
  }
  return lines;
}

// The records of a cross-reference, each line checked for the layout the
// sample data is written in: a key padded to ten, a substitute, CR LF.
std::set<Pair> ReadPairs(std::string_view bytes) {
  std::set<Pair> pairs;
  for (const std::string_view line : Lines(bytes)) {
    EXPECT_GT(line.size(), 10u) << "no substitute: " << line;
    if (line.size() <= 10) continue;
    std::string key(line.substr(0, 10));
    key.erase(key.find_last_not_of(' ') + 1);
    pairs.emplace(key, line.substr(10));
  }
  return pairs;
}

// Two tubes are in one group when each stands in for the other without a
// note: a note is a caveat (a stronger heater, a lost warm-up), and a caveat
// both ways does not make two tubes one. Every record must hold for each tube
// of the key's group and each tube of the substitute's group; the answer
// lists the records that are missing.
std::set<std::string> MissingRecords(const std::set<Pair>& pairs,
                                     const std::set<Pair>& noted = {}) {
  std::map<std::string, std::set<std::string>> group;
  for (const auto& [tube, substitute] : pairs) {
    group[tube].insert(tube);
    group[substitute].insert(substitute);
    if (pairs.contains({substitute, tube}) && !noted.contains({tube, substitute}) &&
        !noted.contains({substitute, tube})) {
      group[tube].insert(substitute);
    }
  }
  std::set<std::string> missing;
  for (const auto& [tube, substitute] : pairs) {
    for (const std::string& from : group[tube]) {
      for (const std::string& to : group[substitute]) {
        if (from != to && !pairs.contains({from, to})) missing.insert(from + " > " + to);
      }
    }
  }
  return missing;
}

std::string Records(std::initializer_list<Pair> pairs) {
  std::string bytes;
  for (const auto& [tube, substitute] : pairs) {
    std::string key = tube;
    key.resize(10, ' ');
    bytes += key + substitute + "\r\n";
  }
  return bytes;
}

TEST(SampleDataRule, FindsWhatAGroupLacks) {
  const struct {
    const char* what;
    std::string bytes;
    std::set<std::string> missing;
  } cases[] = {
      {"a group and a one-way substitute for all of it",
       Records({{"A", "B"}, {"B", "A"}, {"A", "C"}, {"B", "C"}}),
       {}},
      {"two groups sharing B are not joined",
       Records({{"A", "B"}, {"B", "A"}, {"B", "C"}, {"C", "B"}}),
       {"A > C", "C > A"}},
      {"a one-way substitute of A only", Records({{"A", "B"}, {"B", "A"}, {"A", "C"}}), {"B > C"}},
      {"a one-way substitute standing in for A only",
       Records({{"A", "B"}, {"B", "A"}, {"C", "A"}}),
       {"C > B"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MissingRecords(ReadPairs(c.bytes)), c.missing) << c.what;
  }
  // The plain type back for the one with a controlled warm-up carries a
  // note; it does not make the two one group, which would ask for every
  // substitute of one for the other.
  EXPECT_EQ(
      MissingRecords(ReadPairs(Records({{"A", "AA"}, {"AA", "A"}, {"A", "W"}})), {{"AA", "A"}}),
      std::set<std::string>{});
}

// The notes of the sample, by (tube number, substitute); each line checked
// for the layout: a record as tube.dat holds it, a TAB, a note, CR LF.
std::map<Pair, std::string> ReadNotes(std::string_view bytes) {
  std::map<Pair, std::string> notes;
  for (const std::string_view line : Lines(bytes)) {
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string_view::npos) << "no note: " << line;
    if (tab == std::string_view::npos) continue;
    const std::string_view note = line.substr(tab + 1);
    EXPECT_TRUE(!note.empty() && note.size() <= 200) << line;
    for (const Pair& pair : ReadPairs(std::string(line.substr(0, tab)) + "\r\n")) {
      notes[pair] = note;
    }
  }
  return notes;
}

std::set<Pair> NotedPairs(const std::map<Pair, std::string>& notes) {
  std::set<Pair> noted;
  for (const auto& [pair, note] : notes) noted.insert(pair);
  return noted;
}

TEST(SampleData, GroupsAreWholeInTubeDat) {
  const std::set<Pair> pairs = ReadPairs(ReadFile(FIL_SOURCE_DIR "/data/tube.dat"));
  const std::map<Pair, std::string> notes = ReadNotes(ReadFile(FIL_SOURCE_DIR "/data/notes.dat"));
  EXPECT_GT(pairs.size(), 500u);
  EXPECT_EQ(MissingRecords(pairs, NotedPairs(notes)), std::set<std::string>{});
  for (const auto& [tube, substitute] : pairs) EXPECT_NE(tube, substitute);
}

TEST(SampleData, EveryOneWaySubstituteHasANoteAndEveryNoteARecord) {
  const std::set<Pair> pairs = ReadPairs(ReadFile(FIL_SOURCE_DIR "/data/tube.dat"));
  const std::map<Pair, std::string> notes = ReadNotes(ReadFile(FIL_SOURCE_DIR "/data/notes.dat"));
  for (const auto& [tube, substitute] : pairs) {
    if (!pairs.contains({substitute, tube})) {
      EXPECT_TRUE(notes.contains({tube, substitute})) << tube << " > " << substitute;
    }
  }
  for (const auto& [pair, note] : notes) EXPECT_TRUE(pairs.contains(pair)) << pair.first;
  // The 19T8 is the 18.9 V, 150 mA type: its twin is the HABC80, never the
  // 28 V, 100 mA UABC80, which would upset a series heater string.
  EXPECT_TRUE(pairs.contains({"19T8", "HABC80"}) && pairs.contains({"HABC80", "19T8"}));
  for (const auto& [tube, substitute] : pairs) {
    EXPECT_FALSE(tube == "19T8" && substitute == "UABC80");
    EXPECT_FALSE(tube == "UABC80" && substitute == "19T8");
  }
  // The KT66 draws more heater current than the 6L6 family it stands in for.
  EXPECT_FALSE(pairs.contains({"KT66", "6L6"}));
  EXPECT_NE(notes.at({"6L6", "KT66"}).find("heater 1.27 A"), std::string::npos);
  // The 5751 has neither the gain nor the heater of the 12AX7, and never
  // stands in for the 12AX7A of a series heater string.
  EXPECT_EQ(notes.at({"12AX7", "5751"}).find("5751: mu about 70"), 0u);
  EXPECT_NE(notes.at({"12AX7", "5751"}).find("heater 0.35/0.175 A"), std::string::npos);
  EXPECT_FALSE(pairs.contains({"12AX7A", "5751"}));
}

// A tiny table of facts for the rules below: A and its controlled warm-up
// twin AA, H with a stronger heater, M a metal type and G, G2 its glass
// version, P a glass type on another base.
constexpr std::string_view kFacts =
    "# tube\tvolts\tamps\tbase\tenvelope\twarm-up\tsource\n"
    "A\t6.3/12.6\t0.3/0.15\tnoval 9A\tminiature\tno\tx\n"
    "AA\t6.3/12.6\t0.3/0.15\tnoval 9A\tminiature\tyes\tx\n"
    "H\t6.3/12.6\t0.35/0.175\tnoval 9A\tminiature\tno\tx\n"
    "M\t6.3\t0.3\toctal 8N\tmetal\tno\tx\n"
    "G\t6.3\t0.3\toctal 8N\tGT\tno\tx\n"
    "G2\t6.3\t0.3\toctal 8N\tGT\tno\tx\n"
    "P\t6.3\t0.3\toctal 8B\tGT\tno\tx\n";

// The problems of the statements alone, without the table's lines that the
// few statements of a case leave unused.
std::vector<std::string> StatementProblems(std::string_view groups) {
  std::vector<std::string> table_problems;
  const FactTable facts = ReadFactTable(kFacts, table_problems);
  EXPECT_EQ(table_problems, std::vector<std::string>{});
  std::vector<std::string> problems = CheckSample(groups, facts);
  std::erase_if(problems, [](const std::string& p) { return p.starts_with("table "); });
  return problems;
}

TEST(SampleFactsRule, HoldsEveryStatementAgainstTheFacts) {
  const struct {
    const char* what;
    std::string_view groups;
    std::vector<std::string> problems;
  } cases[] = {
      {"notes that name each difference",
       "A > H  # H: heater 0.35/0.175 A against 0.3/0.15 A\n"
       "H > A  # A: heater 0.3/0.15 A against 0.35/0.175 A\n"
       "A > AA  # AA: the same with a controlled heater warm-up\n"
       "AA > A  # A: no controlled warm-up, not for series heater strings\n"
       "M > G  # G: glass, without the metal shell\n"
       "G > M  # M: a metal shell on pin 1\n"
       "G = G2\n",
       {}},
      {"a group whose heaters differ",
       "A = H\n",
       {"1: H in the group of A: heater 6.3/12.6 V 0.35/0.175 A against 6.3/12.6 V 0.3/0.15 A"}},
      {"a heater note without the table's figures",
       "A > H  # H: heater 0.35 A against 0.3 A\nH > A  # A: heater 0.3/0.15 A against 0.35/0.175 "
       "A\n",
       {"1: A > H: heater 6.3/12.6 V 0.35/0.175 A against 6.3/12.6 V 0.3/0.15 A, and the note does "
        "not give the heater's 0.35/0.175 A against 0.3/0.15 A"}},
      {"a heater difference the table does not have",
       "A > AA  # AA: heater 0.35/0.175 A against 0.3/0.15 A; controlled warm-up\n"
       "AA > A  # A: no controlled warm-up, not for series heater strings\n",
       {"1: A > AA: the note gives heater figures, but both heaters are 6.3/12.6 V 0.3/0.15 A in "
        "the table"}},
      {"the plain type back without the series-string warning",
       "A > AA  # AA: a controlled warm-up\nAA > A  # A: no controlled warm-up\n",
       {"2: AA > A: no controlled warm-up, and the note does not say \"not for series heater "
        "strings\""}},
      {"a warm-up the note does not name",
       "A > AA  # AA: better\nAA > A  # A: no controlled warm-up, not for series heater strings\n",
       {"1: A > AA: controlled warm-up against no controlled warm-up, and the note does not name "
        "the warm-up"}},
      {"metal and glass in one group without a note",
       "M = G\n",
       {"1: M > G: GT against metal, and no note names the bottle or shell",
        "1: G > M: metal against GT, and no note names the bottle or shell"}},
      {"another base",
       "G > P  # P: the same\nP > G  # G: pins as P\n",
       {"1: G > P: base octal 8B against octal 8N, and the note names neither base nor pins"}},
      {"a note without its subject",
       "M > G  # shell: none\nG > M  # M: a metal shell\n",
       {"1: M > G: the note does not begin with its subject, G"}},
      {"a one-way substitute without a note, and a dead end",
       "G > G2\n",
       {"1: G > G2: a one-way substitute without a note", "1: G2 has no substitute of its own"}},
      {"a dead end named as such", "# No safe substitute: G2\nG > G2  # G2: the same\n", {}},
      {"a name the table lacks", "A = X\n", {"1: X has no line in the table of facts"}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatementProblems(c.groups), c.problems) << c.what;

  std::vector<std::string> table_problems;
  const FactTable facts = ReadFactTable(kFacts, table_problems);
  // A line of the table no statement uses is stale; a tube that is its own
  // substitute makes no record.
  EXPECT_EQ(
      CheckSample("G = G2\nA = A\n", facts),
      (std::vector<std::string>{"table 2: A is in no statement", "table 3: AA is in no statement",
                                "table 4: H is in no statement", "table 5: M is in no statement",
                                "table 8: P is in no statement"}));
}

TEST(SampleFactsRule, ReadsOnlyWellFormedFacts) {
  std::vector<std::string> problems;
  const FactTable facts = ReadFactTable(
      "A\t6.3/12.6\t0.3\tnoval 9A\tminiature\tno\tx\n"
      "B\t6.3\t0.3\tnoval 9A\tplastic\tno\tx\n"
      "C\t6.3\t0.3\tnoval 9A\tminiature\tmaybe\tx\n"
      "D\t6.3\t0.3\tnoval 9A\tminiature\tno\n"
      "E\t6.3\t0.3\tnoval 9A\tminiature\tno\tx\r\n"
      "E\t6.3\t0.3\tnoval 9A\tminiature\tno\tx\n",
      problems);
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "1: heater: volts and amps are one figure each, or two each for a centre tap",
                "2: envelope: one of metal, ST, GT, miniature, glass", "3: warm-up: yes or no",
                "4: expected 7 fields separated by tabs", "6: E has a line already"}));
  EXPECT_EQ(facts.size(), 1u);
}

// Every statement of the sample's source follows from its table of facts:
// the check `make sample` runs, here for every change of either file.
TEST(SampleData, EveryStatementFollowsFromTheFacts) {
  std::vector<std::string> table_problems;
  const FactTable facts = ReadFactTable(ReadFile(FIL_SOURCE_DIR "/data/tubes.tsv"), table_problems);
  EXPECT_EQ(table_problems, std::vector<std::string>{});
  EXPECT_GT(facts.size(), 250u);
  EXPECT_EQ(CheckSample(ReadFile(FIL_SOURCE_DIR "/data/equivalences.txt"), facts),
            std::vector<std::string>{});
}

// tube.dat is made from its readable source by the program itself (`make
// sample`); an edit of the source that was not run through it would leave the
// two apart.
TEST(SampleData, TubeDatIsMadeFromItsSource) {
  TempDir dir;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"init"},
        std::vector<std::string>{"import", "--format", "groups",
                                 FIL_SOURCE_DIR "/data/equivalences.txt"}}) {
    std::vector<std::string> argv = {FIL_BINARY, "-C", dir.Path().string()};
    argv.insert(argv.end(), command.begin(), command.end());
    const testing::ProcessResult got = testing::RunProcess({.argv = argv});
    ASSERT_EQ(got.status, 0) << got.err;
  }
  EXPECT_TRUE(ReadFile(dir.PathOf("tube.dat")) == ReadFile(FIL_SOURCE_DIR "/data/tube.dat"))
      << "run: make sample";
  EXPECT_TRUE(ReadFile(dir.PathOf("notes.dat")) == ReadFile(FIL_SOURCE_DIR "/data/notes.dat"))
      << "run: make sample";
}

}  // namespace
}  // namespace fil
