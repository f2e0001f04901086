#include <limits>
#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "exchange/answers.h"
#include "platform/base/cp437.h"
#include "store/matching.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Why `argument` cannot be taken, or nothing: it may hold no control
// character and only characters of code page 437, and at most `limit` of
// them. On success the argument becomes its code-page-437 bytes.
std::string CheckCodePageText(std::string& argument, std::size_t limit) {
  const std::string as_given = argument;
  if (std::string problem = TypedTextProblem(argument, limit); !problem.empty()) {
    return "argument '" + as_given + "' " + problem;
  }
  return {};
}

// Why `argument` cannot be a note, or nothing; on success the argument
// becomes the note's code-page-437 bytes.
std::string CheckNoteText(std::string& argument) {
  std::string cp437;
  if (const Decoding d = DecodeUtf8(TrimmedNote(argument), cp437); d != Decoding::kOk) {
    return "note '" + Shown(argument) + "' holds " + DecodingReason(d);
  }
  if (std::string problem = NoteProblem(cp437); !problem.empty()) {
    return "note '" + Shown(argument) + "' " + problem;
  }
  argument = std::move(cp437);
  return {};
}

}  // namespace

const CLI::Validator& NoteText() {
  static const CLI::Validator validator(CheckNoteText, "", "note");
  return validator;
}

const CLI::Validator& TypedName() {
  static const CLI::Validator validator(
      [](std::string& argument) { return CheckCodePageText(argument, kTypedLimit); }, "",
      "typed name");
  return validator;
}

const CLI::Validator& NewName() {
  static const CLI::Validator validator(
      [](std::string& argument) {
        if (argument.find(' ') != std::string::npos &&
            argument.find_first_not_of(' ') != std::string::npos) {
          return "argument '" + argument + "' holds a blank, which a tube number never does";
        }
        return CheckCodePageText(argument, kTypedLimit);
      },
      "", "new name");
  return validator;
}

const CLI::Validator& NamePattern() {
  static const CLI::Validator validator(
      [](std::string& argument) {
        std::string problem = CheckCodePageText(argument, std::numeric_limits<std::size_t>::max());
        // No name a search looks at is longer than a look-up reads.
        if (const std::size_t shortest = Glob(argument).ShortestMatch();
            problem.empty() && shortest > kLookupLimit) {
          problem = "pattern matches no name: it needs " + std::to_string(shortest) +
                    " characters, and no name has more than " + std::to_string(kLookupLimit);
        }
        return problem;
      },
      "", "name pattern");
  return validator;
}

}  // namespace fil
