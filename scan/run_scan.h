#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scan/ahead_policy.h"
#include "scan/file_system.h"
#include "scan/journal.h"
#include "scan/run_record.h"
#include "scan/tag_batch.h"
#include "scan/work_ahead.h"

namespace scan {

class StatusDisplay;

inline constexpr int kMaxDirDepth = 100;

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
  ShownCounters Shown;
};

/// Whether a run puts its record, its journal and its tags on the disk as it goes and at its end.
/// Only measuring turns it off.
enum class Durability { kSynced, kUnsynced };

/// One scan over the tree below the display's current directory: tags every untagged .mp3 and
/// writes the journal. An EInOutError from a checked step ends the run and leaves it, as does one
/// from writing out the journal at the end. A signal asking the program to end, or a stop asked
/// through TerminationGuard::Request, is answered once the file being tagged is done and the
/// journal written out: Label1 then says "Analyse interrompue", and RunInterrupted leaves the run.
/// The tags are appended in groups after the run's record names them on the disk (beside the
/// journal, RecordPathFor), and "Analyse terminée" is said once the journal and the tags are on
/// the disk: after a power cut, morvane-annuler finds every tag, and the next run mends an end
/// the cut left half written.
void RunScan(StatusDisplay& display, const std::string& journal_path = DefaultJournalPath(),
             WorkAhead work_ahead = WorkAhead::kWhenSlow,
             Durability durability = Durability::kSynced);

/// The same walk as RunScan's, by the same rules and in the same order, telling report what the
/// run would do with each MP3 file: files are opened for reading only, under a lock that lets
/// other readers in, no byte is written and no journal is kept (the last run's stays). The labels
/// show the counters the run would end with. An error that would end the run is told to report,
/// then ends the preview as an EInOutError.
void PreviewScan(StatusDisplay& display, PreviewReport& report,
                 WorkAhead work_ahead = WorkAhead::kWhenSlow);

}  // namespace scan
