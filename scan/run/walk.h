#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "scan/texts/messages.h"

namespace scan {

struct RunState;
class StatusDisplay;

/// A run ended because the program was asked to end, or its window to close; the file being
/// tagged was finished first.
class RunInterrupted : public std::runtime_error {
 public:
  RunInterrupted() : std::runtime_error(std::string(Tr("Analyse interrompue"))) {}
};

/// Walks the tree below start, the run's start path (StartPath).
void StartWalk(RunState& state, StatusDisplay& display, const std::string& start);

/// Lists dir (ending in the path separator) and everything below it, depth first, tagging every
/// .mp3 file met and showing the counters after every entry. A directory that cannot be entered, or
/// that this run has entered already, is skipped; I/O failures of the tagging step pass through.
void WalkDirectory(RunState& state, StatusDisplay& display, const std::string& dir);

/// Appends the tags decided on and held back, with their journal lines: all of them, or (all
/// false) those due at this step of the walk. A file another program changed meanwhile is
/// journaled "acces fichier" and the counters shown again without it. A failure shows the
/// counters as they were when the run came to the file that failed, and passes on.
void CommitTags(RunState& state, StatusDisplay& display, bool all = true);

/// The display's current directory followed by the path separator; the root "/" gives "//".
std::string StartPath(const StatusDisplay& display);

}  // namespace scan
