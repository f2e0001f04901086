#include "exchange/json.h"

#include <gtest/gtest.h>

#include <string>

namespace fil {
namespace {

TEST(JsonTest, AnswersHaveTheirShapesEmptyOnesToo) {
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {LookupJson("12AX7", {{"ECC83", "", true}, {"7025"}}),
       R"({"tube":"12AX7","substitutes":[{"name":"ECC83","two_way":true},)"
       R"({"name":"7025","two_way":false}]})"
       "\n"},
      {LookupJson("6C6", {}), R"({"tube":"6C6","substitutes":[]})"
                              "\n"},
      {ReverseJson("KT66", {{"6L6"}}),
       R"({"substitute":"KT66","tubes":[{"name":"6L6","two_way":false}]})"
       "\n"},
      {ReverseJson("X", {}), R"({"substitute":"X","tubes":[]})"
                             "\n"},
      // A note stands beside the name of a record that has one, and only there.
      {LookupJson("6L6", {{"KT66", "heater 1.3 A"}, {"5881", "", true}}),
       R"({"tube":"6L6","substitutes":[{"name":"KT66","two_way":false,"note":"heater 1.3 A"},)"
       R"({"name":"5881","two_way":true}]})"
       "\n"},
      {ReverseJson("KT66", {{"6L6", "heater 1.3 A"}}),
       R"({"substitute":"KT66","tubes":[{"name":"6L6","two_way":false,"note":"heater 1.3 A"}]})"
       "\n"},
      {SearchJson("12a?7", {"12AX7", "12AT7"}), R"({"pattern":"12a?7","matches":["12AX7","12AT7"]})"
                                                "\n"},
      {SearchJson("*", {}), R"({"pattern":"*","matches":[]})"
                            "\n"},
      // Code page 437 comes out as UTF-8; quotes and control characters escaped.
      {LookupJson("\x82\"\t", {{"\x9B"}}),
       "{\"tube\":\"\xC3\xA9\\\"\\t\",\"substitutes\":[{\"name\":\"\xC2\xA2\",\"two_way\":false}]}"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(JsonTest, ExportIsOneArrayInFileOrder) {
  std::string out;
  JsonRecordArray empty;
  empty.End(out);
  EXPECT_EQ(out, "[]\n");

  out.clear();
  JsonRecordArray records;
  records.Append("6L6", "6L6GC", "", out);
  records.Append("6L6", "", "matched \x82", out);
  records.End(out);
  EXPECT_EQ(out,
            "[\n{\"tube\":\"6L6\",\"substitute\":\"6L6GC\"},\n"
            "{\"tube\":\"6L6\",\"substitute\":\"\",\"note\":\"matched \xC3\xA9\"}\n]\n");
}

}  // namespace
}  // namespace fil
