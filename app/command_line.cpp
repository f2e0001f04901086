#include "app/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/menu/change_lock.h"
#include "app/version.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/groups.h"
#include "platform/base/cp437.h"
#include "platform/base/descriptor.h"
#include "platform/fatal/fatal.h"
#include "platform/files/folder_lock.h"
#include "store/check.h"
#include "store/import.h"
#include "store/operations.h"

namespace fil {
namespace {

constexpr int kSuccess = 0;
constexpr int kNothingFound = 1;
constexpr int kUsageError = kFailureStatus;

constexpr char kShortUsage[] =
    "usage: filamentarium [-C DIR]\n"
    "       filamentarium [-C DIR] lookup TUBE\n"
    "       filamentarium [-C DIR] reverse TUBE\n"
    "       filamentarium [-C DIR] add TUBE SUBSTITUTE...\n"
    "       filamentarium [-C DIR] delete TUBE\n"
    "       filamentarium [-C DIR] export [--format csv|groups]\n"
    "       filamentarium [-C DIR] import [--format csv|groups] FILE\n"
    "       filamentarium [-C DIR] check [--fix]\n"
    "       filamentarium [-C DIR] init [--sample]\n"
    "       filamentarium --help | --version\n";

// What the command line asked for.
struct Request {
  std::string folder;
  std::string tube;
  std::vector<std::string> substitutes;
  std::string format = "csv";
  std::string file;
  bool fix = false;
  bool sample = false;
};

void Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// An unknown option or subcommand, or one missing its arguments.
int UsageError(const std::string& message) {
  Say(FailureMessage({}, message));
  std::fputs(kShortUsage, stderr);
  return kUsageError;
}

// An argument as a message may show it: control characters as ^X, so that
// none reaches the terminal.
std::string Shown(std::string_view argument) {
  std::string shown;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);
    } else {
      shown += c;
    }
  }
  return shown;
}

// Data goes to the standard output; a failure to write it is a failure of
// the command, not something to pass over.
void Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    FatalFileError(IoErrorFromErrno(errno, IoOperation::kWrite), "standard output");
  }
}
void PrintLine(std::string_view cp437) {
  std::string line;
  AppendAsUtf8(cp437, line);
  line += '\n';
  Print(line);
}
int Finish(int status) {
  if (std::fflush(stdout) != 0) {
    FatalFileError(IoErrorFromErrno(errno, IoOperation::kWrite), "standard output");
  }
  return status;
}

// Letters arrive as the menu receives them typed with its Caps Lock on:
// unshifted letters in upper case, shifted ones in lower case.
void InvertLetterCase(std::string& text) noexcept {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
}

// A tube number or substitute as typed at the menu: at most ten characters
// of code page 437, no control characters. False (with the reason) when the
// menu could never have taken it.
bool TypedArgument(std::string& argument, std::string& reason) {
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      reason = "holds a control character";
      return false;
    }
  }
  std::string cp437;
  if (const Decoding d = DecodeUtf8(argument, cp437); d != Decoding::kOk) {
    reason = std::string("holds ") + DecodingReason(d);
    return false;
  }
  if (cp437.size() > kTypedLimit) {
    reason = "is longer than 10 characters";
    return false;
  }
  InvertLetterCase(cp437);
  argument = std::move(cp437);
  return true;
}

bool TypedArguments(Request& request, std::string& message) {
  std::vector<std::string*> arguments{&request.tube};
  for (std::string& substitute : request.substitutes) arguments.push_back(&substitute);
  for (std::string* argument : arguments) {
    const std::string as_given = *argument;
    std::string reason;
    if (!TypedArgument(*argument, reason)) {
      message = "argument '" + Shown(as_given) + "' " + reason;
      return false;
    }
  }
  return true;
}

// While a subcommand changes the files, the signals that stop a program from
// a terminal or a supervisor are held off: the change is made whole, its
// result said, and a signal that came meanwhile takes effect afterwards.
class StopSignalsHeldOff {
 public:
  StopSignalsHeldOff() noexcept {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &previous_);
  }
  ~StopSignalsHeldOff() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeldOff(const StopSignalsHeldOff&) = delete;
  StopSignalsHeldOff& operator=(const StopSignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
};

// The commands that change the files take the lock first, as the menu's A
// and D do, and change nothing without it.
bool LockFolder(FolderLock& lock) {
  const FolderLock::Outcome outcome = lock.Acquire(kLockPatience);
  if (outcome == FolderLock::Outcome::kLocked) return true;
  Say(FailureMessage(kSubstitutionFileName,
                     outcome == FolderLock::Outcome::kBusy
                         ? "in use by another copy of Filamentarium; try again when it has finished"
                         : "cannot be locked against other copies here, so it is not changed"));
  return false;
}

int LookUp(const Request& request) {
  const long long found = ListSubstitutes(PadTubeNumber(request.tube), PrintLine);
  return Finish(found > 0 ? kSuccess : kNothingFound);
}

int Reverse(const Request& request) {
  const long long found = ListTubesSubstitutedBy(request.tube, PrintLine);
  return Finish(found > 0 ? kSuccess : kNothingFound);
}

int Add(const Request& request) {
  const StopSignalsHeldOff held_off;
  FolderLock lock(kSubstitutionFileName);
  if (!LockFolder(lock)) return kFailureStatus;
  const long long added = AppendSubstitutes(PadTubeNumber(request.tube), request.substitutes);
  Say(std::to_string(added) + " records appended to " + kSubstitutionFileName);
  return kSuccess;
}

int Delete(const Request& request) {
  const StopSignalsHeldOff held_off;
  FolderLock lock(kSubstitutionFileName);
  if (!LockFolder(lock)) return kFailureStatus;
  const long long deleted = DeleteSubstitutes(PadTubeNumber(request.tube));
  Say(std::to_string(deleted) + " records deleted from " + kSubstitutionFileName);
  return kSuccess;
}

ExchangeFormat FormatOf(const Request& request) {
  return request.format == "groups" ? ExchangeFormat::kGroups : ExchangeFormat::kCsv;
}

void ReportProblems(std::string_view file, const std::vector<InputProblem>& problems) {
  for (const InputProblem& problem : problems) {
    std::fprintf(stderr, "%.*s:%zu: %s\n", static_cast<int>(file.size()), file.data(), problem.line,
                 problem.reason.c_str());
  }
}

int Export(const Request& request) {
  const std::vector<InputProblem> problems = ExportRecords(FormatOf(request), Print);
  if (problems.empty()) return Finish(kSuccess);
  ReportProblems(kSubstitutionFileName, problems);
  Say(FailureMessage(kSubstitutionFileName, std::to_string(problems.size()) +
                                                " records do not fit the groups format; "
                                                "nothing exported (csv holds every record)"));
  return kFailureStatus;
}

// The whole input; "-" is the standard input.
std::string ReadInput(const std::string& name, const std::string& shown) {
  Descriptor opened;
  int fd = STDIN_FILENO;
  if (name != "-") {
    opened = Descriptor::Open(name.c_str(), O_RDONLY);
    if (!opened) FatalFileError(IoErrorFromErrno(errno, IoOperation::kOpen), shown);
    fd = opened.get();
  }
  std::string text;
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ReadSome(fd, block, sizeof block);
    if (got < 0) FatalFileError(IoErrorFromErrno(errno, IoOperation::kRead), shown);
    if (got == 0) return text;
    text.append(block, static_cast<std::size_t>(got));
  }
}

int Import(const Request& request) {
  const std::string shown = request.file == "-" ? "(standard input)" : request.file;
  const std::string text = ReadInput(request.file, shown);
  const ParsedRecords parsed =
      FormatOf(request) == ExchangeFormat::kGroups ? ParseGroups(text) : ParseCsv(text);
  if (!parsed.problems.empty()) {
    ReportProblems(shown, parsed.problems);
    Say(FailureMessage(
        shown, std::to_string(parsed.problems.size()) + " bad rows; nothing has been imported"));
    return kFailureStatus;
  }
  const StopSignalsHeldOff held_off;
  FolderLock lock(kSubstitutionFileName);
  if (!LockFolder(lock)) return kFailureStatus;
  const ImportCounts counts = ImportRecords(parsed.records);
  Say(std::to_string(counts.added) + " records added to " + kSubstitutionFileName + ", " +
      std::to_string(counts.already_there) + " already there");
  return kSuccess;
}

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

int Check(const Request& request) {
  if (!request.fix) return Finish(ReportFindings().findings == 0 ? kSuccess : kNothingFound);
  const StopSignalsHeldOff held_off;
  FolderLock lock(kSubstitutionFileName);
  if (!LockFolder(lock)) return kFailureStatus;
  const CheckCounts counts = ReportFindings();
  if (counts.lf_only_ends + counts.duplicates > 0) {
    const FixCounts fixed = FixSubstitutionFile();
    Print(std::string(kSubstitutionFileName) + ": fixed: " + std::to_string(fixed.line_ends) +
          " line ends made CR LF, " + std::to_string(fixed.duplicates_dropped) +
          " duplicate lines dropped\n");
  }
  // Exit 0 when every problem found has been mended.
  return Finish(counts.AllFixable() ? kSuccess : kNothingFound);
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

int Init(const Request& request) {
  std::string contents;
  if (request.sample) {
    const std::string sample = SamplePath();
    contents = ReadInput(sample, sample);
  }
  const StopSignalsHeldOff held_off;
  if (!CreateSubstitutionFile(contents)) {
    Say(FailureMessage(kSubstitutionFileName, "already exists; init never replaces it"));
    return kFailureStatus;
  }
  Say(std::string("created ") + kSubstitutionFileName +
      (request.sample ? " from the sample" : ", empty"));
  return kSuccess;
}

struct Subcommand {
  const char* name;
  int (*run)(const Request&);
  CLI::App* parsed = nullptr;
};

void DefineSubcommands(CLI::App& app, Request& request, std::vector<Subcommand>& subcommands) {
  const auto add = [&](const char* name, const char* help, int (*run)(const Request&)) {
    subcommands.push_back({name, run, app.add_subcommand(name, help)});
    return subcommands.back().parsed;
  };
  add("lookup", "list the substitutes of TUBE, one per line", LookUp)
      ->add_option("TUBE", request.tube)
      ->required();
  add("reverse", "list the tubes for which TUBE is a recorded substitute", Reverse)
      ->add_option("TUBE", request.tube)
      ->required();
  CLI::App* add_command = add("add", "append a record of TUBE for each SUBSTITUTE", Add);
  add_command->add_option("TUBE", request.tube)->required();
  add_command->add_option("SUBSTITUTE", request.substitutes)->required();
  add("delete", "delete every record of TUBE", Delete)
      ->add_option("TUBE", request.tube)
      ->required();
  const auto format = [&](CLI::App* command) {
    command->add_option("--format", request.format, "csv (the default) or groups")
        ->check(CLI::IsMember({"csv", "groups"}));
    return command;
  };
  format(add("export", "write every record to the standard output", Export));
  format(add("import", "add the records of FILE (- for the standard input)", Import))
      ->add_option("FILE", request.file)
      ->required();
  add("check", "report lines that the program would misread", Check)
      ->add_flag("--fix", request.fix, "make LF line ends CR LF and drop exact duplicates");
  add("init", "create an empty tube.dat; never replaces one", Init)
      ->add_flag("--sample", request.sample, "start from a copy of the bundled sample");
}

bool ChangeFolder(const std::string& folder) {
  if (folder.empty() || ::chdir(folder.c_str()) == 0) return true;
  Say(FailureMessage(folder, std::strerror(errno)));
  return false;
}

}  // namespace

int RunCommandLine(int argc, char** argv, MenuProgram menu) {
  CLI::App app(
      "Filamentarium: a cross-reference of vacuum-tube substitutions in tube.dat.\n"
      "Without a subcommand it runs the full-screen menu.",
      "filamentarium");
  app.set_version_flag("-V,--version", std::string("filamentarium ") + kProgramVersion);
  app.require_subcommand(0, 1);
  app.footer(std::string("\n") + kShortUsage +
             "\nTube numbers and substitutes are taken as the menu takes them typed with its\n"
             "Caps Lock on: letters have their case inverted, so 12ax7 means 12AX7.\n"
             "Exit status: 0 success or found, 1 nothing found or problems found,\n"
             "2 a usage error or a failure.");
  Request request;
  app.add_option("-C", request.folder, "run as if started in DIR")->option_text("DIR");
  std::vector<Subcommand> subcommands;
  DefineSubcommands(app, request, subcommands);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  for (const Subcommand& subcommand : subcommands) {
    if (!subcommand.parsed->parsed()) continue;
    SetFatalStyle(FatalStyle::kMessage);
    std::string message;
    if (!TypedArguments(request, message)) {
      Say(FailureMessage({}, message));
      return kUsageError;
    }
    if (!ChangeFolder(request.folder)) return kFailureStatus;
    return subcommand.run(request);
  }
  if (!ChangeFolder(request.folder)) return kFailureStatus;
  return menu();
}

}  // namespace fil
