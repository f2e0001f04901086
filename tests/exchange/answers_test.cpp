#include "exchange/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

TEST(AnswersTest, ASearchCutShortSaysSo) {
  const testing::TempDir folder(true);
  folder.Write("tube.dat", "6L6       KT66\r\n6L6       5881\r\n6V6       6F6\r\n");
  struct Case {
    std::size_t most;
    std::string document;
  };
  const Case cases[] = {
      {5, R"({"pattern":"*","matches":["6L6","KT66","5881","6V6","6F6"]})"
          "\n"},
      {6, R"({"pattern":"*","matches":["6L6","KT66","5881","6V6","6F6"]})"
          "\n"},
      {3, R"({"pattern":"*","matches":["6L6","KT66","5881"],"truncated":true})"
          "\n"},
  };
  for (const Case& c : cases) {
    const JsonAnswer answer = SearchAnswer("*", c.most);
    EXPECT_EQ(answer.document, c.document) << c.most;
    EXPECT_EQ(answer.found, static_cast<long long>(std::min<std::size_t>(c.most, 5))) << c.most;
  }
}

}  // namespace
}  // namespace fil
