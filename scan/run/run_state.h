#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/record/tag_batch.h"
#include "scan/run/ahead_policy.h"
#include "scan/run/walk_rules.h"
#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"

namespace scan {

/// What a preview tells of each MP3 file, in the walk's order.
class PreviewReport {
 public:
  virtual ~PreviewReport() = default;
  /// What the run would do with folder + name; tag is the one it would append (kTagged).
  virtual void File(std::string_view folder, std::string_view name, Outcome outcome,
                    const Id3v1Tag& tag) = 0;
  /// The file at which the run would end with the I/O code; nothing is told after it.
  virtual void Failure(std::string_view folder, std::string_view name, int code) = 0;
};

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
  // Set for a preview: files are only looked at, and nothing is journaled.
  PreviewReport* preview = nullptr;
  // The files a preview foresaw tagged, whichever name they were met by.
  std::unordered_set<FileId, FileIdHash> foreseen;
  // The tags decided on and not yet appended, and the run's record of them.
  TagBatch Tags;
  // Ends an earlier run's power cut may have left cut short, by folder and name: mended when the
  // walk comes to them.
  std::unordered_map<std::string, std::vector<RecordedTag>> Mends;
  // The same ends by the file they were recorded in, to its folder and name: a file may be met
  // under another name (a hard link).
  std::unordered_map<FileId, std::string, FileIdHash> MendsById;
  ShownCounters Shown;
};

}  // namespace scan
