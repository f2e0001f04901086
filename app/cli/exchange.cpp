// export and import: every record out as text other programs read, and
// records in from such a text as it streams in, all or nothing.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/locked_change.h"
#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/groups.h"
#include "platform/base/descriptor.h"
#include "platform/base/io_error.h"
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

// The input of an import, read block by block as the import needs it.
class ImportInput {
 public:
  ImportInput(const std::string& name, std::string shown) : shown_(std::move(shown)) {
    if (name == "-") return;
    opened_ = Descriptor::Open(name.c_str(), O_RDONLY);
    if (!opened_) error_ = IoErrorFromErrno(errno, IoOperation::kOpen);
    fd_ = opened_.get();
  }
  IoErrorCode error() const noexcept { return error_; }
  // A failed read unwinds the import, which then leaves nothing behind.
  std::size_t Read(char* into, std::size_t room) {
    const ssize_t got = ReadSome(fd_, into, room);
    if (got < 0) {
      throw std::runtime_error(shown_ + ": " +
                               IoErrorReason(IoErrorFromErrno(errno, IoOperation::kRead)));
    }
    return static_cast<std::size_t>(got);
  }

 private:
  std::string shown_;
  Descriptor opened_;
  int fd_ = STDIN_FILENO;
  IoErrorCode error_ = kIoOk;
};

int Import(const Exchange& request) {
  const std::string shown = request.file == "-" ? "(standard input)" : Shown(request.file);
  // Opened before the work file is made, so that an input of that name is
  // read as it was.
  ImportInput input(request.file, shown);
  if (input.error() != kIoOk) return Fail(shown, IoErrorReason(input.error()));
  const ByteSource source = [&](char* into, std::size_t room) { return input.Read(into, room); };
  const std::unique_ptr<RecordReader> reader =
      request.Format() == ExchangeFormat::kGroups ? GroupsReader(source) : CsvReader(source);
  ReaderFeed feed(*reader, [&](const InputProblem& problem) { ReportProblems(shown, {problem}); });
  return RunLocked([&] {
    const ImportResult result = ImportRecords(feed, StopSignalPending);
    const ImportCounts& counts = result.counts;
    switch (result.end) {
      case ImportEnd::kImported:
        break;
      case ImportEnd::kRefused:
        return Fail(shown,
                    std::to_string(feed.RefusedRows()) + " bad rows; nothing has been imported");
      case ImportEnd::kStopped:
        return Fail(shown, "stopped before the end; nothing has been imported");
      case ImportEnd::kChangedMeanwhile:
        return Fail(kSubstitutionFileName,
                    "changed by another program during the import; nothing has been imported");
    }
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
