// export and import: every record out as text other programs read, and
// records in from such a text, all or nothing.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/locked_change.h"
#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/groups.h"
#include "platform/files/whole_input.h"
#include "store/import.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

struct Exchange {
  std::string format = "csv";
  std::string file;

  ExchangeFormat Format() const {
    return format == "groups" ? ExchangeFormat::kGroups : ExchangeFormat::kCsv;
  }
};

void ReportProblems(std::string_view file, const std::vector<InputProblem>& problems) {
  for (const InputProblem& problem : problems) {
    std::fprintf(stderr, "%.*s:%zu: %s\n", static_cast<int>(file.size()), file.data(), problem.line,
                 problem.reason.c_str());
  }
}

int Export(const Exchange& request) {
  const std::vector<InputProblem> problems = ExportRecords(request.Format(), Print);
  if (problems.empty()) return Finish(kSuccess);
  ReportProblems(kSubstitutionFileName, problems);
  return Fail(kSubstitutionFileName, std::to_string(problems.size()) +
                                         " records do not fit the groups format; "
                                         "nothing exported (csv holds every record)");
}

int Import(const Exchange& request) {
  const bool standard_input = request.file == "-";
  const std::string shown = standard_input ? "(standard input)" : Shown(request.file);
  std::string text;
  if (const IoErrorCode code = standard_input ? ReadToEnd(STDIN_FILENO, text)
                                              : ReadWholeFile(request.file.c_str(), text);
      code != kIoOk) {
    return Fail(shown, IoErrorReason(code));
  }
  const ParsedRecords parsed =
      request.Format() == ExchangeFormat::kGroups ? ParseGroups(text) : ParseCsv(text);
  if (!parsed.problems.empty()) {
    ReportProblems(shown, parsed.problems);
    return Fail(shown,
                std::to_string(parsed.problems.size()) + " bad rows; nothing has been imported");
  }
  return RunLocked([&] {
    const ImportCounts counts = ImportRecords(parsed.records);
    Say(std::to_string(counts.added) + " records added to " + kSubstitutionFileName + ", " +
        std::to_string(counts.already_there) + " already there" +
        (counts.notes > 0 ? ", " + std::to_string(counts.notes) + " notes set in " + kNotesFileName
                          : std::string()));
    return kSuccess;
  });
}

CLI::Option* AddFormatOption(CLI::App* command, std::string& format) {
  return command->add_option("--format", format, "csv (the default) or groups")
      ->check(CLI::IsMember({"csv", "groups"}));
}

}  // namespace

void AddExchangeCommands(CLI::App& app, int& status) {
  const auto out = std::make_shared<Exchange>();
  AddFormatOption(AddSubcommand(app, status, "export", "write every record to the standard output",
                                [out] { return Export(*out); }),
                  out->format);

  const auto in = std::make_shared<Exchange>();
  CLI::App* import =
      AddSubcommand(app, status, "import", "add the records of FILE (- for the standard input)",
                    [in] { return Import(*in); });
  AddFormatOption(import, in->format);
  import->add_option("FILE", in->file, "the file to read, - for the standard input")->required();
}

}  // namespace fil
