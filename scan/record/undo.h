#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

class FileSystemSync;
struct JournalLine;
struct RecordedTag;

/// What became of one tag a journal says a run appended.
enum class UndoOutcome {
  kRemoved,       // it ended the file and is cut off (in a dry run: would be)
  kAlreadyGone,   // the file no longer holds it near its end: undone, replaced or cut before
  kMissing,       // no file there any more
  kChangedSince,  // it is there, but other bytes follow it now: left, since cutting would lose them
  kReplaced,      // the end is as the run left it, but the bytes before it are another file's,
                  // saved under the name since: left
  kNotRegular,    // a link or a special file stands there now: never opened
  kBusy,          // another program holds the file
  kFailed,        // the file could not be read or cut; the code is in the I/O status
};

/// Takes the tag the line's run appended off its file, if the file still ends in exactly that
/// tag: the file is held under its lock from the look to the cut, reached without following a
/// link. A dry run only looks.
/// synced: where the file systems cut on are noted, to be synced once at the end.
UndoOutcome UndoTag(const JournalLine& line, bool dry_run, FileSystemSync* synced = nullptr);

/// Takes off what a run's record proves that run appended after the size it holds: the whole tag
/// when the record's own run appended it, a tag cut short by a power cut in any case. Anything
/// else after that size is left; nothing there, or an earlier run's whole tag, is kAlreadyGone.
UndoOutcome UndoRecorded(const RecordedTag& recorded, bool dry_run,
                         FileSystemSync* synced = nullptr);

/// What an undo tells of each file, in its order.
class UndoReport {
 public:
  virtual ~UndoReport() = default;
  /// A journal line that cannot be read without doubt; number counts the header as line 1.
  virtual void Unreadable(size_t number, std::string_view line) = 0;
  /// What became of a tag. named: the journal names it; a tag only the run's record names (its
  /// journal line lost to a cut) is told only when something was, or would be, done or left.
  virtual void Done(const std::string& path, UndoOutcome outcome, bool named) = 0;
  /// How far the undo has got, out of total steps.
  virtual void Progress(size_t done, size_t total) {
    (void)done;
    (void)total;
  }
};

/// Undoes a run from its journal's lines (header taken off) and what its record names: each tag
/// the journal says the run appended, then those only the record names, then the ends earlier
/// runs' cuts left that the record carries. Where the record does not name the journal's tags
/// (a journal from before records were kept, or one a failed run did not get to empty:
/// RecordOwnsJournal), the journal's lines go by their texts alone. It ends once what it cut is
/// on the disk; a failed sync is left in the I/O status.
void UndoRun(const std::vector<std::string_view>& lines, bool record_names_lines,
             const std::vector<RecordedTag>& recorded, bool dry_run, UndoReport& report);

}  // namespace scan
