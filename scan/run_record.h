#pragma once

// A run's record beside its journal: which files the run is appending a tag to, and at what size,
// put on the disk before any of those tags can reach it. After a power cut it tells the undo which
// tags are the run's, and the next run which ends are a tag cut short, whatever became of the
// journal's last lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/id3v1_tag.h"

namespace scan {

struct RecordEntry {
  enum class Kind : uint8_t {
    kTagging = 1,    // this run appends tag to the file, whose size was size before it
    kInherited = 2,  // an earlier run's kTagging whose end may still be cut short: mended only
    kResolved = 3,   // the inherited entries of this file need nothing more
    kSettled = 4,    // every tag of the kTagging entries before it is on the disk whole
    kWithdrawn = 5,  // this run's kTagging entry of the file names no tag of its: the file was
                     // changed by another program before the tag went in, and got none
  };
  Kind kind = Kind::kSettled;
  std::string folder;  // as the walk spells it, ending in the path separator
  std::string name;
  int64_t size = 0;
  Id3v1Tag tag{};
};

/// The record's place: beside the journal, a hidden file named after it.
std::string RecordPathFor(const std::string& journal_path);

/// What a record file opens with.
std::string RecordHeader();
/// Appends an entry to out as a record file holds it; only what its kind holds is used.
void AppendRecordEntry(std::string& out, RecordEntry::Kind kind, std::string_view folder = {},
                       std::string_view name = {}, int64_t size = 0, const Id3v1Tag& tag = {});

/// The entries of a record file, up to the first that is not whole and sound: a power cut may
/// leave a record cut short or ending in zeros, which is read as its end, never as an entry.
/// False when the bytes are no record at all.
bool DecodeRecord(std::string_view bytes, std::vector<RecordEntry>& entries);

/// A tag a record names, with what may be done about it.
struct RecordedTag {
  std::string folder;
  std::string name;
  int64_t size = 0;
  Id3v1Tag tag{};
  // The record's own run appended it: an undo takes it off, whole or cut short. Otherwise it is
  // an earlier run's, whose end is only ever mended.
  bool own = false;
  // Known to be on the disk whole: nothing to mend.
  bool settled = false;
};

/// The tags entries name, in their order, each file once: its own run's entry before an
/// inherited one.
std::vector<RecordedTag> RecordedTags(const std::vector<RecordEntry>& entries);

/// What the bytes after a recorded size hold, against the tag the run was appending there.
enum class TagEnd {
  kNothing,   // no byte after it
  kCutShort,  // fewer bytes than the tag, or as many with zeros where the system had not yet
              // written the tag's own: each byte the tag's or zero
  kWhole,     // exactly the tag
  kOther,     // anything else: not the run's to cut
};
TagEnd ClassifyTagEnd(std::string_view after, const Id3v1Tag& tag);

}  // namespace scan
