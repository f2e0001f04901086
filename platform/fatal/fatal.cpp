#include "platform/fatal/fatal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/base/text_bytes.h"

namespace fil {
namespace {

FatalStyle g_style = FatalStyle::kRuntimeError;
TerminalRestore g_restore = nullptr;

void BeginEnding() noexcept {
  if (g_restore != nullptr) g_restore();
  std::fflush(stdout);
}

// A stable 16-bit number for a source file, independent of the folder the
// program was built in: FNV-1a over the base name, folded to 16 bits.
std::uint16_t SourceFileNumber(std::string_view path) noexcept {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

// The command line's end: one line on the standard error, status 2.
[[noreturn]] void EndWithMessage(std::string_view file_name, std::string_view reason) {
  BeginEnding();
  const std::string message = FailureMessage(file_name, reason) + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::exit(kFailureStatus);
}

}  // namespace

void SetFatalStyle(FatalStyle style) noexcept { g_style = style; }

void SetTerminalRestore(TerminalRestore restore) noexcept { g_restore = restore; }

std::string FailureMessage(std::string_view file_name, std::string_view reason) {
  std::string message = "filamentarium: ";
  if (!file_name.empty()) message.append(file_name).append(": ");
  return message.append(reason);
}

void EndProgram(int status) {
  BeginEnding();
  std::exit(status);
}

std::string FatalReport(IoErrorCode code, const std::source_location& where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code,
                static_cast<unsigned>(SourceFileNumber(where.file_name())),
                static_cast<unsigned>(where.line() & 0xFFFFu));
  return text;
}

void FatalIoError(IoErrorCode code, std::source_location where) { FatalIoError(code, {}, where); }

void FatalFileError(IoErrorCode code, std::string_view file_name, std::source_location where) {
  if (g_style == FatalStyle::kMessage) EndWithMessage(file_name, IoErrorReason(code));
  FatalIoError(code, {}, where);
}

void FatalIoError(IoErrorCode code, std::string_view reason, std::source_location where) {
  if (g_style == FatalStyle::kMessage) {
    EndWithMessage({}, reason.empty() ? std::string_view(IoErrorReason(code)) : reason);
  }
  BeginEnding();
  const std::string report = FatalReport(code, where).append(kLineEnd);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  // After the report, and after the terminal is given back, so that the
  // line stays on the screen the user returns to.
  if (!reason.empty())
    std::fprintf(stderr, "filamentarium: %.*s\n", static_cast<int>(reason.size()), reason.data());
  std::exit(code);
}

}  // namespace fil
