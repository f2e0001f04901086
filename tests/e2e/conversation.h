#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace fil::e2e {

// Wait for a text, then type a line: one exchange with the program.
struct Step {
  std::string_view wait;
  std::string_view type;
};

inline void Converse(Terminal& term, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    term.WaitForText(step.wait);
    term.TypeLine(step.type);
  }
}

inline bool AtMenuPrompt(const Screen& screen) {
  return screen.cursor == Position{36, 17} && screen.Text(15, 17, 22) == "     Menu Selection : ";
}

// From start-up through the opening screen's pause to the first menu prompt.
inline Screen ReachMenu(Terminal& term) {
  term.WaitForTextAt("PRESS RETURN", {35, 23});
  term.TypeLine("");
  return term.WaitFor(AtMenuPrompt, "the menu prompt");
}

// One line of the cross-reference: the key padded to ten, the substitute, CR LF.
inline std::string Record(std::string_view key, std::string_view substitute) {
  std::string line(key);
  line.resize(10, ' ');
  return line.append(substitute).append("\r\n");
}

// The user the program runs as where root may do what an ordinary user may
// not; the tests that use it need root.
inline constexpr uid_t kNobody = 65534;

// The program as that ordinary user. Sanitizer reports go to the terminal,
// which that user can write to.
inline Options AsNobody(const std::filesystem::path& directory) {
  return {
      .command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", FIL_BINARY},
      .directory = directory,
      .environment = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"UBSAN_OPTIONS", ""}}};
}

}  // namespace fil::e2e
