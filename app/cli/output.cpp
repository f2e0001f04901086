#include "app/cli/output.h"

#include <cerrno>
#include <cstdio>

#include "platform/base/cp437.h"
#include "platform/fatal/fatal.h"

namespace fil {

std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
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

std::string Counted(long long count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

void Say(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int Fail(std::string_view file_name, std::string_view reason) {
  Say(FailureMessage(file_name, reason));
  return kFailureStatus;
}

}  // namespace fil
