#pragma once

// The window's command line, the same for both windows: `morvane [DOSSIER]`, `--help`,
// `--version`. A file manager, Explorer or a prompt starts the window on a folder with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// The window's help, as --help prints it; journal_name: where the journal is kept.
std::string WindowUsage(std::string_view journal_name);

struct WindowCommand {
  enum class Action { kStart, kHelp, kVersion, kMisuse };
  Action action = Action::kStart;
  /// For kStart: the folder to start in; "" for where the program was started.
  std::string folder;
};

/// Reads the arguments that follow the program's name, as morvane-analyse reads its own: --help
/// and --version alone, at most one folder, no other option.
WindowCommand ReadWindowCommand(const std::vector<std::string>& arguments);

/// Makes folder the process's current directory, so that the window then starts as if the program
/// had been started there. When folder cannot be entered, the current directory stays as it was
/// and the warning to show is given back.
std::optional<std::string> EnterStartFolder(const std::string& folder);

}  // namespace ui
