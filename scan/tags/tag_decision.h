#pragma once

// What a run decides from the look at an MP3 file's end, before anything is written.

#include <cstdint>
#include <unordered_set>

#include "scan/record/journal.h"
#include "scan/system/file_system.h"
#include "scan/tags/end_check.h"
#include "scan/tags/id3v1_tag.h"

namespace scan {

class TagBatch;

/// Whether a look found the file held: by another program, or by a look ahead at the same file
/// under another name (a hard link), which lets go at its turn.
bool Held(const EndCheck& check);

/// Whether the look found the file held by this run itself, waiting for its tag under another
/// name (a hard link), or may have: the tags held are then written first, and the file looked at
/// again, so that it is seen as a run that writes each tag at once would see it. A held file
/// refuses the look's lock (or, on Windows, its open); only where there are no locks is it
/// recognised by its identity.
bool WaitsForTag(const EndCheck& check, const TagBatch& tags);

/// Whether what a look ahead saw still holds at the file's turn. The lock keeps out only the
/// programs that ask for it, and a file may come and go meanwhile (saved anew, moved): a look that
/// failed, or found no file to tag, is made again, as a run without looks ahead makes it then.
bool AsLooked(EndCheck& check);

/// Decides whether the file gets the tag, unless the end looked at already holds one: kTagged
/// leaves the file open, under the lock the look took, for the tags' commit, and says in tag_at
/// where the tag goes. Another run cannot tag the file meanwhile. A failed step of the look is
/// raised where the run would have met it.
Outcome TagChecked(EndCheck& check, const Id3v1Tag& tag, int64_t& tag_at);

/// What TagChecked would do, told without writing. A file the run would have tagged under an
/// earlier name (a hard link) is found tagged by then.
Outcome Foresee(EndCheck& check, std::unordered_set<FileId, FileIdHash>& foreseen);

}  // namespace scan
