#include "app/cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/base/cp437.h"
#include "platform/fatal/fatal.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

bool IsControl(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

void AppendShown(char c, std::string& out) {
  out += '^';
  out += static_cast<char>(static_cast<unsigned char>(c) ^ 0x40);
}

// `text` as it may safely stand on a terminal: control characters as ^X,
// but LF and CR LF, the line ends of the exported formats, kept.
std::string ForTerminal(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const bool line_end = c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    if (IsControl(c) && !line_end) {
      AppendShown(c, shown);
    } else {
      shown += c;
    }
  }
  return shown;
}

void Write(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    FatalFileError(IoErrorFromErrno(errno, IoOperation::kWrite), "standard output");
  }
}

// A folder as a shell takes it back: quoted where it holds anything but
// letters, digits and the usual punctuation of paths.
std::string ForShell(const std::string& folder) {
  if (!folder.empty() &&
      folder.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789/._+,:@%=-") == std::string::npos) {
    return folder;
  }
  std::string quoted = "'";
  for (const char c : folder) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (IsControl(c)) {
      AppendShown(c, shown);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Count(long long count, std::string_view noun) {
  std::string text = std::to_string(count) + " ";
  text += noun;
  if (count != 1) text += 's';
  return text;
}

void Print(std::string_view text) {
  static const bool to_terminal = ::isatty(STDOUT_FILENO) == 1;
  if (to_terminal) {
    Write(ForTerminal(text));
  } else {
    Write(text);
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

void Say(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int Fail(std::string_view file_name, std::string_view reason) {
  Say(FailureMessage(Shown(file_name), Shown(reason)));
  return kFailureStatus;
}

int FailOnFile(std::string_view file_name, IoErrorCode code) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (code != kFileNotFound || file_name != kSubstitutionFileName || error) {
    return Fail(file_name, IoErrorReason(code));
  }
  return Fail((folder / kSubstitutionFileName).string(),
              std::string(IoErrorReason(code)) + " (create one with: filamentarium -C " +
                  ForShell(folder.string()) + " init)");
}

}  // namespace fil
