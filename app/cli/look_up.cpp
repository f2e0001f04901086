// lookup and reverse: what the menu's C shows, one name a line; with
// --notes, each name's note after a TAB.

#include <memory>
#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "store/notes.h"
#include "store/operations.h"

namespace fil {
namespace {

struct LookUp {
  std::string name;
  bool notes = false;
};

// Runs a look-up and prints what it finds. Without --notes the lines are
// names alone, so that they can be fed back to the program as they are.
int PrintFound(const LookUp& request,
               long long (*list)(const std::string&, const FoundSink&, const Notes*)) {
  const Notes notes = request.notes ? ReadNotes() : Notes();
  const long long found = list(
      request.name, [](std::string_view name, std::string_view note) { PrintLine(name, note); },
      request.notes ? &notes : nullptr);
  return Finish(found > 0 ? kSuccess : kNothingFound);
}

long long Substitutes(const std::string& tube, const FoundSink& found, const Notes* notes) {
  return ListSubstitutes(PadTubeNumber(tube), found, notes);
}

long long TubesSubstitutedBy(const std::string& substitute, const FoundSink& found,
                             const Notes* notes) {
  return ListTubesSubstitutedBy(substitute, found, notes);
}

void AddLookUp(CLI::App& app, int& status, const char* name, const char* help,
               long long (*list)(const std::string&, const FoundSink&, const Notes*),
               const char* argument_help) {
  const auto request = std::make_shared<LookUp>();
  CLI::App* command = AddSubcommand(app, status, name, help,
                                    [request, list] { return PrintFound(*request, list); });
  command->add_flag("--notes", request->notes, "print each name's note after a TAB");
  command->add_option("TUBE", request->name, argument_help)->required()->transform(TypedName());
}

}  // namespace

void AddLookUpCommands(CLI::App& app, int& status) {
  AddLookUp(app, status, "lookup", "list the substitutes of TUBE, one per line", Substitutes,
            "the tube number");
  AddLookUp(app, status, "reverse", "list the tubes for which TUBE is a recorded substitute",
            TubesSubstitutedBy, "the substitute");
}

}  // namespace fil
