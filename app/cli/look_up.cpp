// lookup, reverse and search: what the menu's C shows, one name a line or as
// JSON; with --notes, each name's note after a TAB. A look-up that finds
// nothing says which similar names there are.

#include <memory>
#include <string>
#include <vector>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "exchange/answers.h"
#include "platform/base/cp437.h"
#include "store/letter_case.h"
#include "store/notes.h"
#include "store/operations.h"

namespace fil {
namespace {

struct Question {
  std::string name;  // code-page-437 bytes
  std::string format = "text";
  bool notes = false;
  bool Json() const { return format == "json"; }
};

CLI::Option* AddFormatOption(CLI::App* command, Question& question) {
  return command->add_option("--format", question.format, "text (the default) or json")
      ->check(CLI::IsMember({"text", "json"}));
}

// On a miss: up to five names of the file like the one asked for, on the
// standard error, so that the standard output stays empty.
void SuggestSimilar(std::string_view what, std::string_view name,
                    const std::vector<std::string>& similar) {
  if (similar.empty()) return;
  std::string names;
  for (const std::string& found : similar) {
    if (!names.empty()) names += ", ";
    AppendAsUtf8(found, names);
  }
  std::string asked;
  AppendAsUtf8(name, asked);
  Say("filamentarium: no " + std::string(what) + " " + Shown(asked) + " in " +
      kSubstitutionFileName + "; did you mean " + Shown(names) + "?");
}

using Lister = long long (*)(std::string_view, const FoundSink&, bool with_notes);

// Lists what `list` finds for the name, one a line, or gives `as_json`'s
// document, which always carries the notes: a reader of it takes what it
// needs. Without --notes the lines are names alone, so that they can be fed
// back to the program as they are. Returns how many it found.
long long Answer(const Question& question, Lister list, JsonAnswer (*as_json)(std::string_view)) {
  if (question.Json()) {
    JsonAnswer answer = as_json(question.name);
    Print(answer.document);
    return answer.found;
  }
  return list(question.name, PrintLine, question.notes);
}

int LookUp(const Question& question) {
  const long long found = Answer(
      question,
      [](std::string_view tube, const FoundSink& sink, bool with_notes) {
        return ListSubstitutes(PadTubeNumber(tube), sink, with_notes);
      },
      LookupAnswer);
  if (found > 0) return Finish(kSuccess);
  Finish(kNothingFound);
  SuggestSimilar("tube number", question.name, TubeNumbersLike(question.name));
  return kNothingFound;
}

int Reverse(const Question& question) {
  const long long found = Answer(question, ListTubesSubstitutedBy, ReverseAnswer);
  if (found > 0) return Finish(kSuccess);
  Finish(kNothingFound);
  SuggestSimilar("substitute", question.name, SubstitutesLike(question.name));
  return kNothingFound;
}

int Search(const Question& question) {
  if (!question.Json()) {
    return Finish(SearchNames(question.name, PrintLine) > 0 ? kSuccess : kNothingFound);
  }
  const JsonAnswer answer = SearchAnswer(question.name);
  Print(answer.document);
  return Finish(answer.found > 0 ? kSuccess : kNothingFound);
}

}  // namespace

void AddLookUpCommands(CLI::App& app, int& status) {
  const auto tube = std::make_shared<Question>();
  CLI::App* lookup = AddSubcommand(
      app, status,
      {"lookup", "List the substitutes recorded for TUBE, one per line, in file order.",
       "filamentarium lookup 12ax7     # the substitutes of 12AX7"},
      [tube] { return LookUp(*tube); });
  AddTypedName(lookup, "TUBE", tube->name, "the tube number");
  AddFormatOption(lookup, *tube);
  lookup->add_flag("--notes", tube->notes, "print each substitute's note after a TAB");

  const auto substitute = std::make_shared<Question>();
  CLI::App* reverse =
      AddSubcommand(app, status,
                    {"reverse", "List the tubes for which SUBSTITUTE is a recorded substitute.",
                     "filamentarium reverse ecc83    # the tubes ECC83 stands in for"},
                    [substitute] { return Reverse(*substitute); });
  AddTypedName(reverse, "SUBSTITUTE", substitute->name, "the substitute");
  AddFormatOption(reverse, *substitute);
  reverse->add_flag("--notes", substitute->notes, "print each tube's note after a TAB");

  const auto pattern = std::make_shared<Question>();
  CLI::App* search = AddSubcommand(
      app, status,
      {"search",
       "List each tube number or substitute that PATTERN matches, once, in the order first seen.",
       "filamentarium search 'ecc8*'   # ECC81, ECC82, ECC83 ..."},
      [pattern] { return Search(*pattern); });
  search->add_option("PATTERN", pattern->name, "a shell pattern: *, ? and [...]; case is ignored")
      ->required()
      ->type_name("")
      ->transform(NamePattern());
  AddFormatOption(search, *pattern);
}

}  // namespace fil
