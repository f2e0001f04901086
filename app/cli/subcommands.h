#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace fil {

// Adds the subcommand `name` to `app`. Once the whole command line has been
// read and checked, its callback runs `run` and leaves the exit status in
// `status`.
CLI::App* AddSubcommand(CLI::App& app, int& status, const char* name, const char* help,
                        std::function<int()> run);

// Each group of subcommands adds itself to the command line.
void AddLookUpCommands(CLI::App& app, int& status);
void AddChangeCommands(CLI::App& app, int& status);
void AddExchangeCommands(CLI::App& app, int& status);
void AddMaintenanceCommands(CLI::App& app, int& status);

// The transform for a TUBE or SUBSTITUTE argument: it must be a name the
// menu could have been typed (at most ten characters of code page 437, no
// control characters), and becomes those code-page-437 bytes.
const CLI::Validator& TypedName();

}  // namespace fil
