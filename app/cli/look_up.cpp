// lookup and reverse: what the menu's C shows, one name a line.

#include <memory>
#include <string>

#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "store/operations.h"

namespace fil {

void AddLookUpCommands(CLI::App& app, int& status) {
  const auto tube = std::make_shared<std::string>();
  CLI::App* lookup = AddSubcommand(
      app, status,
      {"lookup", "List the substitutes recorded for TUBE, one per line, in file order.",
       "filamentarium lookup 12ax7     # the substitutes of 12AX7"},
      [tube] {
        const long long found = ListSubstitutes(PadTubeNumber(*tube), PrintLine);
        return Finish(found > 0 ? kSuccess : kNothingFound);
      });
  AddTypedName(lookup, "TUBE", *tube, "the tube number");

  const auto substitute = std::make_shared<std::string>();
  CLI::App* reverse =
      AddSubcommand(app, status,
                    {"reverse", "List the tubes for which SUBSTITUTE is a recorded substitute.",
                     "filamentarium reverse ecc83    # the tubes ECC83 stands in for"},
                    [substitute] {
                      const long long found = ListTubesSubstitutedBy(*substitute, PrintLine);
                      return Finish(found > 0 ? kSuccess : kNothingFound);
                    });
  AddTypedName(reverse, "SUBSTITUTE", *substitute, "the substitute");
}

}  // namespace fil
