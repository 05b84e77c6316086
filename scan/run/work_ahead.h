#pragma once

// The work a run does ahead of the file in hand, where each file system call waits for a network:
// one thread lists the folders in the walk's own order while a few others open the next MP3
// files, take their locks and read their last bytes. None of it can be seen: files are written
// only by the run's thread, in the walk's order, and whatever was opened ahead and not reached is
// closed untouched, its lock released.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "scan/system/file_system.h"
#include "scan/tags/end_check.h"

namespace scan {

/// The listing and the looks at files' ends ahead of the run's thread, within a bounded window.
/// Only the run's thread calls it; its own threads end with it.
class Lookahead {
 public:
  /// A folder being listed, as the walk has it.
  struct Level {
    std::shared_ptr<DirectoryEnumeration> listing;
    std::string path;  // ends in the path separator
  };

  /// One file's look under way.
  struct Check;

  struct Item {
    enum class Kind { kEntry, kDirStart, kDirEnd };
    Kind kind = Kind::kDirEnd;
    // An entry of the folder being listed; an MP3 file's has its look.
    std::string name;
    bool is_directory = false;
    bool is_regular_file = false;
    std::shared_ptr<Check> check;
    // The start of a folder listed ahead, right after its entry.
    std::string path;
    std::shared_ptr<DirectoryEnumeration> listing;
    FileId id{};
  };

  /// Goes on listing from levels (outermost first), each listing where the run has left it, the
  /// innermost at depth. entered: the folders the run will not enter again. Files are opened
  /// for access, as the run opens them. Throws std::system_error when no threads can be started,
  /// or when the open-file limit leaves too few files to open ahead.
  Lookahead(std::vector<Level> levels, int depth, std::unordered_set<FileId, FileIdHash> entered,
            Access access);
  /// Stops listing and looking, waits for the calls under way, closes what was opened ahead.
  ~Lookahead();
  Lookahead(const Lookahead&) = delete;
  Lookahead& operator=(const Lookahead&) = delete;

  /// The next item in the walk's order; a folder's entries end with its kDirEnd.
  Item Next();
  /// The start of the folder path when it comes next, listed ahead; none when it was not (the run
  /// then lists it itself).
  std::optional<Item> TakeDirStart(const std::string& path);
  /// Passes over what is left of the folder whose start was taken last, up to its end.
  void SkipDir();
  /// The look at one file's end, done on this thread if no other has started it; none when it was
  /// given up (DropAll), and the run must look again itself (as it does after a look that failed,
  /// one that found no file left to open among them).
  EndCheck* Await(Check& check);
  /// Gives up every look ahead not yet taken, closing what it opened; such files are looked at
  /// again at their turn. For a file found held at its turn: the holder may be a look further on,
  /// at the same file under another name.
  void DropAll();

 private:
  // Entries read from a folder together, their unknown types looked up side by side.
  struct Batch;
  // A folder opened and its first entries read ahead of the listing thread.
  struct Prelisting;
  // A folder the listing thread is in, with the entries it has read and not yet passed on.
  struct Listed {
    Level level;
    std::shared_ptr<Batch> batch;
    size_t next = 0;
    std::vector<std::shared_ptr<Prelisting>> prelistings;  // one a folder entry of the batch
  };

  // Ends the threads, once what they are doing is done.
  void Stop();
  void List();
  // The next entry of a folder, read in batches; false at its end or when stopping.
  bool NextOf(Listed& listed, Item& item, std::shared_ptr<Prelisting>& prelisting);
  // Reads a batch and queues the look-ups of its unknown types.
  std::shared_ptr<Batch> ReadBatch(const std::shared_ptr<DirectoryEnumeration>& listing);
  // Waits for a batch's look-ups; false when stopping.
  bool AwaitBatch(Batch& batch);
  void Prelist(Prelisting& prelisting);
  // A worker thread: runs what is queued, type look-ups first, then folders to open, then looks.
  void RunQueued();
  bool stopping();
  // Adds an item at the window's end, waiting for room; false once stopping.
  bool Push(Item item);

  // The files and folders held open ahead at most (looks, folders listed or opened ahead), and
  // of them the folders opened ahead of the listing: a share of the open-file limit.
  const size_t open_ahead_;
  const size_t prelistings_ahead_;

  std::mutex mutex_;
  std::condition_variable changed_;      // an item came, a look ended, room was made, or stopping
  std::condition_variable queued_more_;  // for the worker threads
  std::deque<Item> items_;
  std::deque<std::shared_ptr<Check>> queued_;
  // Before any check, as the listing waits for them: types of entries to look up, then folders
  // to open ahead.
  std::deque<std::function<void()>> lookups_;
  std::deque<std::shared_ptr<Prelisting>> prelistings_;
  size_t prelistings_open_ = 0;
  size_t checks_in_window_ = 0;
  size_t folders_in_window_ = 0;  // kDirStart items: each holds its folder open
  bool listed_all_ = false;
  bool stopping_ = false;

  // The listing thread's own.
  std::vector<Listed> levels_;
  int depth_;
  std::unordered_set<FileId, FileIdHash> entered_;
  const Access access_;

  std::vector<std::thread> workers_;
  std::thread lister_;
};

}  // namespace scan
