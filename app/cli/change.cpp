// add and delete: the menu's A and D without their questions.

#include <memory>
#include <string>
#include <vector>

#include "app/cli/locked_change.h"
#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "store/import.h"
#include "store/letter_case.h"
#include "store/operations.h"

namespace fil {

void AddChangeCommands(CLI::App& app, int& status) {
  struct Record {
    std::string tube;
    std::vector<std::string> substitutes;
  };
  const auto record = std::make_shared<Record>();
  CLI::App* add =
      AddSubcommand(app, status, "add", "append a record of TUBE for each SUBSTITUTE", [record] {
        return RunLocked([&] {
          // Written as the menu writes a plainly typed name, so that it finds
          // them; what is already there is not written again.
          std::vector<ExchangedRecord> records;
          for (const std::string& substitute : record->substitutes) {
            records.push_back({StoredForm(record->tube), StoredForm(substitute), {}});
          }
          const ImportCounts counts = AddRecords(records);
          Say(Counted(counts.added, "record") + " added, " + std::to_string(counts.already_there) +
              " already there");
          return kSuccess;
        });
      });
  add->add_option("TUBE", record->tube, "the tube number")->required()->transform(TypedName());
  add->add_option("SUBSTITUTE", record->substitutes, "one or more substitutes for it")
      ->required()
      ->transform(TypedName());

  const auto tube = std::make_shared<std::string>();
  AddSubcommand(app, status, "delete", "delete every record of TUBE",
                [tube] {
                  return RunLocked([&] {
                    const long long deleted = DeleteSubstitutes(PadTubeNumber(*tube));
                    Say(std::to_string(deleted) + " records deleted from " + kSubstitutionFileName);
                    return kSuccess;
                  });
                })
      ->add_option("TUBE", *tube, "the tube number")
      ->required()
      ->transform(TypedName());
}

}  // namespace fil
