#pragma once

#include <string_view>

namespace scan {

struct JournalLine;

/// What became of one tag a journal says a run appended.
enum class UndoOutcome {
  kRemoved,       // it ended the file and is cut off (in a dry run: would be)
  kAlreadyGone,   // the file no longer holds it near its end: undone, replaced or cut before
  kMissing,       // no file there any more
  kChangedSince,  // it is there, but other bytes follow it now: left, since cutting would lose them
  kNotRegular,    // a link or a special file stands there now: never opened
  kBusy,          // another program holds the file
  kFailed,        // the file could not be read or cut; the code is in the I/O status
};

/// Takes the tag the line's run appended off its file, if the file still ends in exactly that
/// tag: the file is held under its lock from the look to the cut, reached without following a
/// link. A dry run only looks.
UndoOutcome UndoTag(const JournalLine& line, bool dry_run);

}  // namespace scan
