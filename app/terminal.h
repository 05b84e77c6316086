#pragma once

// The few system facts the commands need about where they run, one twin per system.

#include <cstdio>
#include <optional>
#include <string>

namespace app {

/// Whether a standard stream (stdout, stderr) goes to a terminal or console, not a file or pipe.
bool IsTerminal(std::FILE* stream);

/// The full path of a directory, links resolved where the system resolves them; none when it
/// cannot be resolved.
std::optional<std::string> ResolvedPath(const std::string& path);

/// Writing past a file size limit then fails like a full disk instead of ending the program.
void KeepRunningPastFileSizeLimit();

}  // namespace app
