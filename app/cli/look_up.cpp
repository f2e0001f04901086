// lookup, reverse and search: what the menu's C shows, one name a line or as
// JSON. A look-up that finds nothing says which similar names there are.

#include <memory>
#include <string>
#include <vector>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "exchange/json.h"
#include "platform/base/cp437.h"
#include "store/letter_case.h"
#include "store/operations.h"

namespace fil {
namespace {

struct Question {
  std::string name;  // code-page-437 bytes
  std::string format = "text";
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

using Lister = long long (*)(std::string_view, const FoundSink&);

// Lists what `list` finds for `name`, as lines or as one JSON document.
// Returns how many it found.
long long Answer(const Question& question, std::string_view name, Lister list,
                 std::string (*as_json)(std::string_view, const std::vector<std::string>&)) {
  if (!question.Json()) return list(name, PrintLine);
  std::vector<std::string> found;
  const long long count = list(name, [&](std::string_view each) { found.emplace_back(each); });
  Print(as_json(StoredForm(question.name), found));
  return count;
}

int LookUp(const Question& question) {
  const long long found = Answer(
      question, question.name,
      [](std::string_view tube, const FoundSink& sink) {
        return ListSubstitutes(PadTubeNumber(tube), sink);
      },
      LookupJson);
  if (found > 0) return Finish(kSuccess);
  Finish(kNothingFound);
  SuggestSimilar("tube number", question.name, TubeNumbersLike(question.name));
  return kNothingFound;
}

int Reverse(const Question& question) {
  const long long found = Answer(question, question.name, ListTubesSubstitutedBy, ReverseJson);
  if (found > 0) return Finish(kSuccess);
  Finish(kNothingFound);
  SuggestSimilar("substitute", question.name, SubstitutesLike(question.name));
  return kNothingFound;
}

int Search(const Question& question) {
  if (!question.Json()) {
    return Finish(SearchNames(question.name, PrintLine) > 0 ? kSuccess : kNothingFound);
  }
  std::vector<std::string> matches;
  SearchNames(question.name, [&](std::string_view name) { matches.emplace_back(name); });
  Print(SearchJson(question.name, matches));
  return Finish(matches.empty() ? kNothingFound : kSuccess);
}

}  // namespace

void AddLookUpCommands(CLI::App& app, int& status) {
  const auto tube = std::make_shared<Question>();
  CLI::App* lookup =
      AddSubcommand(app, status, "lookup", "list the substitutes of TUBE, one per line",
                    [tube] { return LookUp(*tube); });
  lookup->add_option("TUBE", tube->name, "the tube number")->required()->transform(TypedName());
  AddFormatOption(lookup, *tube);

  const auto substitute = std::make_shared<Question>();
  CLI::App* reverse = AddSubcommand(app, status, "reverse",
                                    "list the tubes for which TUBE is a recorded substitute",
                                    [substitute] { return Reverse(*substitute); });
  reverse->add_option("TUBE", substitute->name, "the substitute")
      ->required()
      ->transform(TypedName());
  AddFormatOption(reverse, *substitute);

  const auto pattern = std::make_shared<Question>();
  CLI::App* search = AddSubcommand(app, status, "search",
                                   "list each tube number or substitute that PATTERN matches, once",
                                   [pattern] { return Search(*pattern); });
  search->add_option("PATTERN", pattern->name, "a shell pattern: *, ? and [...]; case is ignored")
      ->required()
      ->transform(NamePattern());
  AddFormatOption(search, *pattern);
}

}  // namespace fil
