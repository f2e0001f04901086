// lookup and reverse: what the menu's C shows, one name a line.

#include <memory>
#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "store/operations.h"

namespace fil {

void AddLookUpCommands(CLI::App& app, int& status) {
  const auto tube = std::make_shared<std::string>();
  AddSubcommand(app, status, "lookup", "list the substitutes of TUBE, one per line",
                [tube] {
                  const long long found = ListSubstitutes(PadTubeNumber(*tube), PrintLine);
                  return Finish(found > 0 ? kSuccess : kNothingFound);
                })
      ->add_option("TUBE", *tube, "the tube number")
      ->required()
      ->transform(TypedName());

  const auto substitute = std::make_shared<std::string>();
  AddSubcommand(app, status, "reverse", "list the tubes for which TUBE is a recorded substitute",
                [substitute] {
                  const long long found = ListTubesSubstitutedBy(*substitute, PrintLine);
                  return Finish(found > 0 ? kSuccess : kNothingFound);
                })
      ->add_option("TUBE", *substitute, "the substitute")
      ->required()
      ->transform(TypedName());
}

}  // namespace fil
