#pragma once

// A run's record beside its journal: which files the run is appending a tag to, and at what size,
// put on the disk before any of those tags can reach it. After a power cut it tells the undo which
// tags are the run's, and the next run which ends are a tag cut short, whatever became of the
// journal's last lines.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"

namespace scan {

/// What proves a file the one a run appended a tag to: the bytes it held just before the tag, and
/// the file it was when the run held it. The bytes decide, wherever the file is met: a stick or a
/// share mounted again numbers its files afresh, so the file's id only finds it under another
/// name, never refuses it.
struct FileProof {
  FileId id{};
  uint32_t length = 0;  // of the bytes before the tag summed; 0: a record that kept none
  uint64_t sum = 0;
  bool operator==(const FileProof&) const = default;
};

/// How many bytes before a tag prove its file at most: the end of the audio, as good as a
/// fingerprint, and what the look at the file's end has read anyway.
inline constexpr size_t kProofBytes = kTagSize;
/// The proof of a file held as id whose bytes just before the tag are before (the last
/// kProofBytes of them are taken).
FileProof ProveFile(FileId id, std::string_view before);
/// Whether before, the bytes a file holds just before a recorded size, are those proof names.
bool Proves(const FileProof& proof, std::string_view before);

struct RecordEntry {
  enum class Kind : uint8_t {
    kTagging = 1,         // this run appends tag to the file, whose size was size before it
    kInherited = 2,       // an earlier run's kTagging whose end may still be cut short: mended only
    kResolved = 3,        // the inherited entries of this file need nothing more
    kSettled = 4,         // every tag of the kTagging entries before it is on the disk whole
    kWithdrawn = 5,       // this run's kTagging entry of the file names no tag of its: the file was
                          // changed by another program before the tag went in, and got none
    kJournalStarted = 6,  // the journal beside the record was emptied for this run: its lines
                          // from here are this run's
  };
  Kind kind = Kind::kSettled;
  std::string folder;  // as the walk spells it, ending in the path separator
  std::string name;
  int64_t size = 0;
  Id3v1Tag tag{};
  FileProof proof{};  // kTagging and kInherited
};

/// The record's place: beside the journal, a hidden file named after it.
std::string RecordPathFor(const std::string& journal_path);

/// What a record file opens with.
std::string RecordHeader();
/// Appends an entry to out as a record file holds it; only what its kind holds is used.
void AppendRecordEntry(std::string& out, RecordEntry::Kind kind, std::string_view folder = {},
                       std::string_view name = {}, int64_t size = 0, const Id3v1Tag& tag = {},
                       const FileProof& proof = {});

/// The entries of a record file, up to the first that is not whole and sound: a power cut may
/// leave a record cut short or ending in zeros, which is read as its end, never as an entry.
/// False when the bytes are no record at all.
/// Records written before proofs were kept read as entries without one.
bool DecodeRecord(std::string_view bytes, std::vector<RecordEntry>& entries);

/// DecodeRecord a piece at a time, as a record file is read, so that a long record is never held
/// whole: each entry goes to take as soon as its bytes are in.
class RecordDecoder {
 public:
  explicit RecordDecoder(std::function<void(RecordEntry&&)> take) : take_(std::move(take)) {}
  /// False once no entry can follow: the bytes are no record, or the record's end was read.
  bool Feed(std::string_view piece);
  /// Whether the bytes fed so far open as a record.
  bool is_record() const { return state_ == State::kEntries || state_ == State::kEnded; }

 private:
  enum class State { kHeader, kEntries, kEnded, kNoRecord };
  std::function<void(RecordEntry&&)> take_;
  std::string pending_;  // the start of an entry whose end is still to come
  State state_ = State::kHeader;
  bool proofs_ = true;
};

/// Whether the journal beside the record holds the record's own run's lines: that run emptied it,
/// or (a record from before that was noted) appended tags. Otherwise a run failed before it could
/// empty the journal of the run before it, and those lines go by their texts alone.
bool RecordOwnsJournal(const std::vector<RecordEntry>& entries);
/// Whether entry alone makes the journal its record's (RecordOwnsJournal).
bool ClaimsJournal(const RecordEntry& entry);

/// A tag a record names, with what may be done about it.
struct RecordedTag {
  std::string folder;
  std::string name;
  int64_t size = 0;
  Id3v1Tag tag{};
  FileProof proof{};
  // The record's own run appended it: an undo takes it off, whole or cut short. Otherwise it is
  // an earlier run's, whose end is only ever mended.
  bool own = false;
  // Known to be on the disk whole: nothing to mend.
  bool settled = false;
};

/// The tags entries name, in their order, each file once: its own run's entry before an
/// inherited one.
std::vector<RecordedTag> RecordedTags(const std::vector<RecordEntry>& entries);

/// RecordedTags gathered entry by entry. A record after a mend holds an inherited and a resolved
/// entry for every file mended: the entries a resolved or withdrawn one ends are found by name.
class RecordedTagList {
 public:
  /// settled_entries: the record's first entries whose own tags a later entry settles. Those tags
  /// are let go of as they come, to keep only what may need mending: a whole collection's tags are
  /// then never held.
  explicit RecordedTagList(size_t settled_entries = 0) : settled_entries_(settled_entries) {}
  void Add(const RecordEntry& entry);
  std::vector<RecordedTag> Take();
  /// RecordOwnsJournal of the entries added.
  bool owns_journal() const { return owns_journal_; }

 private:
  struct Kept {
    std::vector<RecordedTag> tags;
    std::vector<bool> gone;
    std::unordered_map<std::string, std::vector<size_t>> at;  // by Key
  };
  static std::string Key(const RecordEntry& entry);
  static void Keep(Kept& kept, const RecordEntry& entry, bool own);
  static void End(Kept& kept, const RecordEntry& entry);

  size_t settled_entries_;
  size_t added_ = 0;
  bool owns_journal_ = false;
  Kept own_;
  Kept inherited_;
  size_t settled_ = 0;  // the own tags before it are settled
};

/// The tags of the record file at path that may need mending, read a piece at a time; false when
/// the file cannot be read.
bool ReadTagsToMend(const std::string& path, std::vector<RecordedTag>& tags);

/// Whether file holds, just before the recorded size, the bytes the proof names; so for a record
/// that kept none. A failure to read them is pending in the I/O status.
bool HoldsProvenBytes(BinaryFile& file, const RecordedTag& recorded);

/// What the bytes after a recorded size hold, against the tag the run was appending there.
enum class TagEnd {
  kNothing,   // no byte after it
  kCutShort,  // fewer bytes than the tag, or as many with zeros where the system had not yet
              // written the tag's own: in each disk sector, the tag's bytes then only zeros
  kWhole,     // exactly the tag
  kOther,     // anything else: not the run's to cut
};
/// at: the recorded size, where after begins in the file. A sector reaches the disk whole or
/// not at all, and a write cut short leaves its first bytes: zeros followed by more of the tag
/// in one sector are another program's bytes (a tag of the same texts padded with zeros).
TagEnd ClassifyTagEnd(std::string_view after, const Id3v1Tag& tag, int64_t at);

}  // namespace scan
