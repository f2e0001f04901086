#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu/commands.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace fil::testing {

// What a data command runs in: a fresh working folder that holds only the
// files the test puts there, a keyboard typed in advance, the console in the
// colours the menu leaves in force (white on black), and a printer writing to
// a file kept outside the working folder.
struct CommandDesk {
  TempDir printer_folder;
  TempDir folder{true};
  ScriptedTerminal terminal;
  Console console{terminal, MakeAttribute(kWhite, kBlack)};
  // An existing file, so that the printer is open before the command runs,
  // as a device is.
  const std::string printer_file = [this] {
    WriteFile(printer_folder.PathOf("printer"), "");
    return printer_folder.PathOf("printer");
  }();
  PrinterChannel printer{printer_file.c_str()};
  Devices devices{console, printer};

  // Types `lines` and runs `command`. Every typed line must be read (the
  // command ends before the menu's pause, which would read one more), and
  // every file the command opened must be closed again.
  CommandEnd Run(CommandEnd (*command)(Devices&), std::initializer_list<std::string_view> lines) {
    terminal.TypeLines(lines);
    const std::size_t open_before = OpenDescriptors();
    const CommandEnd end = command(devices);
    EXPECT_TRUE(terminal.AllKeysRead()) << "typed lines were left unread";
    EXPECT_EQ(OpenDescriptors(), open_before) << "a file was left open";
    return end;
  }

  const Screen& screen() const noexcept { return console.screen(); }

  void Put(std::string_view name, std::string_view bytes) const {
    WriteFile(folder.PathOf(name), bytes);
  }
  std::string Get(std::string_view name) const { return ReadFile(folder.PathOf(name)); }
  bool Has(std::string_view name) const { return std::filesystem::exists(folder.PathOf(name)); }
  // The names in the working folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Printed() const { return ReadFile(printer_file); }

  static std::size_t OpenDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
  }
};

}  // namespace fil::testing
