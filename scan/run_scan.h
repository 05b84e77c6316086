#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "scan/file_system.h"
#include "scan/journal.h"
#include "scan/work_ahead.h"

namespace scan {

class StatusDisplay;

inline constexpr int kMaxDirDepth = 100;

/// The state of one scan run, shared by its steps.
struct RunState {
  int32_t DirCount = 0;
  int32_t Mp3Count = 0;
  int32_t TaggedCount = 0;
  int32_t DirDepth = 0;
  // Levels 1..kMaxDirDepth; entry 0 stays empty and is never read.
  std::array<std::string, kMaxDirDepth + 1> DirNames;
  class Journal Journal;
  // The directories this run has entered, and the start directory's ancestors: each is entered
  // once at most, so links can neither loop nor multiply the walk.
  std::unordered_set<FileId, FileIdHash> entered;
  // Whether the next files are looked at while one is tagged; nothing of it can be seen.
  WorkAhead work_ahead = WorkAhead::kWhenSlow;
};

/// One scan over the tree below the display's current directory: tags every untagged .mp3 and
/// writes the journal. An EInOutError from a checked step ends the run and leaves it, as does one
/// from writing out the journal at the end. A signal asking the program to end, or a stop asked
/// through TerminationGuard::Request, is answered once the file being tagged is done and the
/// journal written out: Label1 then says "Analyse interrompue", and RunInterrupted leaves the run.
void RunScan(StatusDisplay& display, const std::string& journal_path = DefaultJournalPath(),
             WorkAhead work_ahead = WorkAhead::kWhenSlow);

}  // namespace scan
