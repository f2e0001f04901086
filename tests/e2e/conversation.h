#pragma once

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

}  // namespace fil::e2e
