#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"

namespace scan {

/// The counters as the display last showed them.
struct ShownCounters {
  int32_t dirs = 0;
  int32_t files = 0;
  int32_t tagged = 0;
};

/// The tags a run has decided on and not yet appended, held back so that the run's record names
/// them on the disk before any of them can reach it: one sync of the record for many files. Once
/// recorded they go in a few at a time as the walk goes on, so that on a network share their
/// writes keep overlapping the looks ahead. Their files stay open and locked meanwhile, and their
/// journal lines are kept back with them (Journal::Hold), so what the journal says never runs
/// ahead of what was done.
///
/// Writing tags (Advance, Commit) may fail with an EInOutError: the files after the one that
/// failed are closed untouched, the journal ends where the run would have stopped, and
/// failed_shown() tells the counters shown when that file came up. A file another program has
/// changed meanwhile (the lock keeps out only those that ask for it) gets no tag: it is closed
/// untouched and journaled as one the run could not have; both calls return how many there were.
class TagBatch {
 public:
  TagBatch();
  ~TagBatch();

  /// Starts the run's record at path with contents (its header and what it carries over), on the
  /// disk before the run touches anything. durable false: no sync at all, for measuring.
  void Start(const std::string& path, std::string_view contents, bool durable);

  bool empty() const { return pending_.empty(); }
  /// Whether file is one held here: looked at again, it must wait for its tag.
  bool Holds(FileId file) const;
  /// Takes file, an entry of folder held by this run and size bytes long when looked at, to get
  /// tag after its first tag_at bytes (what follows them is a tag cut short by an earlier run);
  /// proof names the file in the record. From here on journal keeps its text back until the tag
  /// is in.
  void Add(BinaryFile file, const DirectoryEnumeration& folder, std::string_view folder_path,
           std::string_view name, int64_t size, int64_t tag_at, const Id3v1Tag& tag,
           const FileProof& proof, ShownCounters shown, Journal& journal);
  /// An entry for the record that needs no sync of its own: it goes with the next.
  void Note(RecordEntry::Kind kind, std::string_view folder = {}, std::string_view name = {});
  /// A step of the walk: records the files held once there are enough of them, or they have
  /// waited long enough, and appends a few recorded tags.
  int Advance(Journal& journal);
  /// Records what is held and appends every tag.
  int Commit(Journal& journal);
  ShownCounters failed_shown() const { return failed_shown_; }
  /// The files tagged are closed on a thread of its own from here on: on a network share a close
  /// waits for the server to take the file's writes, and the walk need not.
  void OverlapCloses();
  /// How a run ends: only a run that finished says in its record that its tags are whole on the
  /// disk. One that failed may leave a tag cut short whose taking-off failed: the next run mends
  /// it by the record.
  enum class End { kFinished, kFailed };
  /// The end of a run: the file systems tagged are synced, then the record says its tags are on
  /// the disk (a finished run only), and is closed. Failures are in the I/O status.
  void Finish(End end = End::kFinished);

 private:
  struct Pending {
    BinaryFile file;
    std::string folder;  // as recorded
    std::string name;
    int64_t size;    // as looked at
    int64_t tag_at;  // as recorded
    Id3v1Tag tag;
    Journal::OutcomePlace journal_mark;
    ShownCounters shown;
  };

  // Asks for the record of every file held to be put on the disk, once the record of those
  // before is.
  void Record(Journal& journal);
  // Takes the files closed since as done with, waiting for every file handed over if asked to.
  void Collect(bool wait, Journal& journal) { Collect(wait ? 0 : Closer::kAny, journal); }
  // The same, waiting until no more than left are still to be closed.
  void Collect(size_t left, Journal& journal);
  void Pop();
  // The run ends at the first file left, whose close failed with code (told once by the closer).
  [[noreturn]] void FailAtClose(int code, Journal& journal);
  // Whether the file held ends in the tag this run appended, at the size recorded; the I/O
  // status tells a failure to look.
  static bool EndsInItsTag(Pending& held);
  // Takes the files whose record is on the disk as recorded, waiting for the sync if asked to.
  void Settle(bool wait, Journal& journal);
  [[noreturn]] void Refuse(int code, Journal& journal);
  // Appends the tags of the first count files held, in order.
  int Append(size_t count, Journal& journal);
  [[noreturn]] void Fail(int code, ShownCounters shown);

  RecordFile record_;
  bool durable_ = true;
  std::string record_bytes_;
  // Closes the files whose tags are written, here or on a thread of its own, in order; after a
  // failure it closes nothing more.
  class Closer {
   public:
    ~Closer();
    void Overlap();
    // From here on each file's data is written out before it is closed, so that the end's flush
    // of its volume puts it on the disk.
    void WriteOutData() { write_out_data_ = true; }
    void Close(BinaryFile& file);
    // How many files were closed since the last call, and the code of a failure at the one after
    // them (0 for none), told once; first waiting until no more than left are still to be closed.
    std::pair<size_t, int> Take(size_t left);
    // The run ends: the files still waiting are the run's to close, and none is closed here.
    void Drop();
    static constexpr size_t kAny = static_cast<size_t>(-1);

   private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<BinaryFile*> queue_;
    bool closing_ = false;
    bool stop_ = false;
    bool write_out_data_ = false;
    size_t closed_ = 0;
    // Once set, nothing more is closed here; told once by Take.
    int failed_code_ = 0;
    bool failure_told_ = false;
    std::thread thread_;
  };

  // In the walk's order: the first closing_ of them have their tags written and are being
  // closed, the first recorded_ are named by the record on the disk, those up to asked_ are
  // being synced, the rest gathered for the next group.
  std::deque<Pending> pending_;
  size_t closing_ = 0;
  size_t recorded_ = 0;
  size_t asked_ = 0;
  // After pending_: it closes files of pending_ until it ends.
  Closer closer_;
  std::chrono::steady_clock::time_point first_unrecorded_;
  size_t group_ = 256;
  FileSystemSync systems_;
  // Syncs beside the walk: the record's, and the file systems' for the tags appended so far, so
  // that the end finds little left to write.
  class Beside;
  std::unique_ptr<Beside> record_sync_;
  std::unique_ptr<Beside> write_back_;
  size_t appended_since_write_back_ = 0;
  ShownCounters failed_shown_;
};

}  // namespace scan
