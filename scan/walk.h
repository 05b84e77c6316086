#pragma once

#include <string>
#include <string_view>

namespace scan {

struct RunState;
class StatusDisplay;

/// Walks the tree below the start path, "/" added to the display's current directory.
void StartWalk(RunState& state, StatusDisplay& display);

/// Lists dir (ending in "/") and everything below it, depth first, tagging every .mp3 file met
/// and showing the counters after every entry. A directory that cannot be entered is skipped;
/// I/O failures of the tagging step pass through.
void WalkDirectory(RunState& state, StatusDisplay& display, const std::string& dir);

/// Writes the file's journal line and appends a tag to dir + name unless it already ends in one.
void TagMp3File(RunState& state, const std::string& dir, std::string_view name);

/// dir as the display's current directory followed by "/"; the root gives "//".
std::string StartPath(const StatusDisplay& display);

}  // namespace scan
