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
#include "store/letter_case.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

struct Exchange {
  std::string format = "csv";
  std::string file;
  bool keep_case = false;

  ExchangeFormat Format() const {
    if (format == "groups") return ExchangeFormat::kGroups;
    if (format == "json") return ExchangeFormat::kJson;
    if (format == "xlsx") return ExchangeFormat::kXlsx;
    return ExchangeFormat::kCsv;
  }
};

void ReportProblems(std::string_view file, const std::vector<InputProblem>& problems) {
  for (const InputProblem& problem : problems) {
    std::fprintf(stderr, "%.*s:%zu: %s\n", static_cast<int>(file.size()), file.data(), problem.line,
                 problem.reason.c_str());
  }
}

int Export(const Exchange& request) {
  const ExchangeFormat format = request.Format();
  // A workbook is binary: on a terminal it would only garble the screen.
  if (format == ExchangeFormat::kXlsx && ::isatty(STDOUT_FILENO)) {
    return Fail({},
                "the workbook is binary and the standard output is a terminal; send it to a "
                "file: filamentarium export --format xlsx > tubes.xlsx");
  }
  const std::vector<InputProblem> problems = ExportRecords(format, Print);
  if (problems.empty()) return Finish(kSuccess);
  if (format == ExchangeFormat::kXlsx) {
    const InputProblem& problem = problems.front();
    const std::string reason = problem.reason + "; nothing exported";
    if (problem.line == 0) return Fail({}, reason);
    return Fail(std::string(kSubstitutionFileName) + ":" + std::to_string(problem.line), reason);
  }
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
  ParsedRecords parsed =
      request.Format() == ExchangeFormat::kGroups ? ParseGroups(text) : ParseCsv(text);
  if (!parsed.problems.empty()) {
    ReportProblems(shown, parsed.problems);
    return Fail(shown,
                std::to_string(parsed.problems.size()) + " bad rows; nothing has been imported");
  }
  if (!request.keep_case) {
    // Stored as the menu stores a plainly typed name, so that it finds them.
    for (ExchangedRecord& record : parsed.records) {
      record.tube = StoredForm(record.tube);
      record.substitute = StoredForm(record.substitute);
    }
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

CLI::Option* AddFormatOption(CLI::App* command, std::string& format,
                             const std::vector<std::string>& formats) {
  std::string names;
  for (const std::string& name : formats) names += (names.empty() ? "" : ", ") + name;
  return command->add_option("--format", format, names + "; csv is the default")
      ->check(CLI::IsMember(formats));
}

}  // namespace

void AddExchangeCommands(CLI::App& app, int& status) {
  const auto out = std::make_shared<Exchange>();
  AddFormatOption(AddSubcommand(app, status, "export", "write every record to the standard output",
                                [out] { return Export(*out); }),
                  out->format, {"csv", "groups", "json", "xlsx"});

  const auto in = std::make_shared<Exchange>();
  CLI::App* import =
      AddSubcommand(app, status, "import", "add the records of FILE (- for the standard input)",
                    [in] { return Import(*in); });
  AddFormatOption(import, in->format, {"csv", "groups"});
  import->add_flag("--keep-case", in->keep_case,
                   "store letters as the file has them, not a-z in upper case");
  import->add_option("FILE", in->file, "the file to read, - for the standard input")->required();
}

}  // namespace fil
