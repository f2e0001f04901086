// sample_check TABLE GROUPS: holds the sample's groups text against its table
// of facts before `make sample` builds tube.dat from it. Prints every problem
// as FILE:LINE: why, and exits 1 when there is one.

#include <cstdio>
#include <string>
#include <vector>

#include "data/check/sample_facts.h"
#include "platform/base/io_error.h"
#include "platform/files/input_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sample_check TABLE GROUPS\n");
    return 2;
  }
  const char* table_path = argv[1];
  const char* groups_path = argv[2];
  std::string table_text;
  std::string groups_text;
  for (const auto& [path, text] :
       {std::pair{table_path, &table_text}, {groups_path, &groups_text}}) {
    if (const fil::IoErrorCode code = fil::ReadWholeFile(path, *text); code != fil::kIoOk) {
      std::fprintf(stderr, "sample_check: %s: %s\n", path, fil::IoErrorReason(code));
      return 2;
    }
  }
  std::vector<std::string> table_problems;
  const fil::FactTable facts = fil::ReadFactTable(table_text, table_problems);
  for (const std::string& problem : table_problems)
    std::printf("%s:%s\n", table_path, problem.c_str());
  if (!table_problems.empty()) return 1;

  const std::vector<std::string> problems = fil::CheckSample(groups_text, facts);
  for (const std::string& problem : problems) {
    // A problem of the table's own lines says so; the rest are the groups text's.
    if (problem.starts_with("table ")) {
      std::printf("%s:%s\n", table_path, problem.c_str() + 6);
    } else {
      std::printf("%s:%s\n", groups_path, problem.c_str());
    }
  }
  if (!problems.empty()) {
    std::printf("%zu problem%s: %s does not follow from %s\n", problems.size(),
                problems.size() == 1 ? "" : "s", groups_path, table_path);
    return 1;
  }
  return 0;
}
