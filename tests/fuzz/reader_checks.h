#pragma once

// What every fuzz target of an import reader requires of the reader's
// output; a failed check names the reader and aborts, which the fuzzer
// reports with the input.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "exchange/records.h"

namespace fil {

inline void Require(bool holds, const char* reader, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s: %s\n", reader, what);
  std::abort();
}

// Every problem has a reason, and a line unless it refuses the whole input.
inline void RequireProblemsInPlace(const ParsedRecords& parsed, const char* reader) {
  for (const InputProblem& problem : parsed.problems) {
    Require(
        (problem.line >= 1 || problem.kind == ProblemKind::kWholeInput) && !problem.reason.empty(),
        reader, "a problem without line or reason");
  }
}

// The reader's own output, read back, gives the same records and no problem.
inline void RequireReadBackTheSame(const ParsedRecords& parsed, const ParsedRecords& reread,
                                   const char* reader) {
  Require(reread.problems.empty(), reader, "its own output does not read back cleanly");
  Require(reread.records.size() == parsed.records.size(), reader,
          "records lost or gained on the way");
  for (std::size_t i = 0; i < reread.records.size(); ++i) {
    Require(reread.records[i].tube == parsed.records[i].tube &&
                reread.records[i].substitute == parsed.records[i].substitute &&
                reread.records[i].note == parsed.records[i].note,
            reader, "a record changed on the way out and back");
  }
}

}  // namespace fil
