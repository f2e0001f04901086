#include "platform/fatal/fatal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/base/text_bytes.h"

namespace fil {
namespace {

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

}  // namespace

void SetTerminalRestore(TerminalRestore restore) noexcept { g_restore = restore; }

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

void EndWithRuntimeError(const IoError& error) {
  BeginEnding();
  const std::string report = FatalReport(DosCode(error.code()), error.where()).append(kLineEnd);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  // After the report, and after the terminal is given back, so that the
  // line stays on the screen the user returns to.
  if (const std::string& detail = error.detail(); !detail.empty()) {
    std::fprintf(stderr, "filamentarium: %s\n", detail.c_str());
  }
  std::exit(DosCode(error.code()));
}

}  // namespace fil
