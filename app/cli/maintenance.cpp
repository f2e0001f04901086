// check and init: the file itself, not its records.

#include <unistd.h>

#include <memory>
#include <string>

#include "app/cli/locked_change.h"
#include "app/cli/output.h"
#include "app/cli/subcommands.h"
#include "platform/files/whole_input.h"
#include "store/check.h"
#include "store/operations.h"

namespace fil {
namespace {

// Prints every finding and the summary.
CheckCounts ReportFindings() {
  const CheckCounts counts = CheckSubstitutionFile([](const CheckFinding& finding) {
    Print(std::string(kSubstitutionFileName) + ":" + std::to_string(finding.line) + ": " +
          finding.message + "\n");
  });
  Print(std::string(kSubstitutionFileName) + ": " +
        (counts.findings == 0 ? std::string("no problems found")
                              : std::to_string(counts.findings) + " problems found") +
        "\n");
  return counts;
}

int Check(bool fix) {
  if (!fix) return Finish(ReportFindings().findings == 0 ? kSuccess : kNothingFound);
  return RunLocked([] {
    const CheckCounts counts = ReportFindings();
    if (counts.lf_only_ends + counts.duplicates > 0) {
      const FixCounts fixed = FixSubstitutionFile();
      Print(std::string(kSubstitutionFileName) + ": fixed: " + std::to_string(fixed.line_ends) +
            " line ends made CR LF, " + std::to_string(fixed.duplicates_dropped) +
            " duplicate lines dropped\n");
    }
    // Exit 0 when every problem found has been mended.
    return Finish(counts.AllFixable() ? kSuccess : kNothingFound);
  });
}

// The bundled sample, where `make install` puts it beside the program, or in
// the source tree for a program run from its build folder.
std::string SamplePath() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string folder(self, static_cast<std::size_t>(length));
  folder.resize(folder.rfind('/') + 1);
  for (const char* relative : {"../share/filamentarium/tube.dat", "../data/tube.dat"}) {
    const std::string path = folder + relative;
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return folder + "../share/filamentarium/tube.dat";
}

int Init(bool sample) {
  std::string contents;
  if (sample) {
    const std::string path = SamplePath();
    if (const IoErrorCode code = ReadWholeFile(path.c_str(), contents); code != kIoOk) {
      return Fail(Shown(path), IoErrorReason(code));
    }
  }
  const StopSignalsHeldOff held_off;
  if (!CreateNewFile(kSubstitutionFileName, contents)) {
    return Fail(kSubstitutionFileName, "already exists; init never replaces it");
  }
  Say(std::string("created ") + kSubstitutionFileName + (sample ? " from the sample" : ", empty"));
  return kSuccess;
}

}  // namespace

void AddMaintenanceCommands(CLI::App& app, int& status) {
  const auto fix = std::make_shared<bool>(false);
  AddSubcommand(app, status, "check", "report lines that the program would misread", [fix] {
    return Check(*fix);
  })->add_flag("--fix", *fix, "make LF line ends CR LF and drop exact duplicates");

  const auto sample = std::make_shared<bool>(false);
  AddSubcommand(app, status, "init", "create an empty tube.dat; never replaces one", [sample] {
    return Init(*sample);
  })->add_flag("--sample", *sample, "start from a copy of the bundled sample");
}

}  // namespace fil
