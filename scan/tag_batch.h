#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"
#include "scan/id3v1_tag.h"
#include "scan/run_record.h"

namespace scan {

class Journal;

/// The counters as the display last showed them.
struct ShownCounters {
  int32_t dirs = 0;
  int32_t files = 0;
  int32_t tagged = 0;
};

/// The tags a run has decided on and not yet appended, held back so that the run's record names
/// them on the disk before any of them can reach it: one sync of the record for many files. Their
/// files stay open and locked meanwhile, and their journal lines are kept back with them (Journal
/// ::Hold), so what the journal says never runs ahead of what was done.
class TagBatch {
 public:
  /// Starts the run's record at path with contents (its header and what it carries over), on the
  /// disk before the run touches anything. durable false: no sync at all, for measuring.
  void Start(const std::string& path, std::string_view contents, bool durable);

  bool empty() const { return pending_.empty(); }
  /// Whether file is one held here: looked at again, it must wait for its tag.
  bool Holds(FileId file) const;
  /// Takes file, an entry of folder held by this run, to get tag after its size bytes.
  /// From here on journal keeps its text back until the commit.
  void Add(BinaryFile file, const DirectoryEnumeration& folder, std::string_view folder_path,
           std::string_view name, int64_t size, const Id3v1Tag& tag, ShownCounters shown,
           Journal& journal);
  /// An entry for the record that needs no sync of its own: it goes with the next.
  void Note(RecordEntry::Kind kind, std::string_view folder = {}, std::string_view name = {});
  /// Whether enough files, or files held long enough, to write them.
  bool Due() const;
  /// Puts the record on the disk, then appends each held file's tag in order, closing it, with
  /// the journal's lines up to it. A file another program has changed meanwhile (the lock keeps
  /// out only those that ask for it) gets no tag: it is closed untouched and journaled as one the
  /// run could not have. Returns how many such files there were. On a failure the files after it
  /// are closed untouched, the journal ends where the run would have stopped, and the
  /// EInOutError passes on.
  int Commit(Journal& journal);
  /// The counters shown when the file whose commit failed came up.
  ShownCounters failed_shown() const { return failed_shown_; }
  /// The end of a run: the file systems tagged are synced, then the record says its tags are on
  /// the disk, and is closed. Failures are in the I/O status.
  void Finish();

 private:
  struct Pending {
    BinaryFile file;
    int64_t size;  // as looked at, and recorded
    Id3v1Tag tag;
    size_t journal_mark;
    ShownCounters shown;
  };

  RecordFile record_;
  bool durable_ = true;
  std::string record_bytes_;
  std::vector<Pending> pending_;
  std::chrono::steady_clock::time_point first_added_;
  size_t most_files_ = 256;
  FileSystemSync systems_;
  ShownCounters failed_shown_;
};

}  // namespace scan
