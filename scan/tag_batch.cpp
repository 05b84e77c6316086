#include "scan/tag_batch.h"

#include <algorithm>

#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "scan/journal.h"

namespace scan {
namespace {

// One sync of the record for this many files at most: a sync costs from a tenth of a millisecond
// to a few, a file's tag tens of microseconds on a local disk.
constexpr size_t kMostFiles = 256;
// Nor are tags held longer than this, on a slow share or a slow walk.
constexpr auto kLongest = std::chrono::milliseconds(250);

}  // namespace

void TagBatch::Start(const std::string& path, std::string_view contents, bool durable) {
  durable_ = durable;
  // The files held count against the open-file limit, beside the journal, the record, the walk's
  // folders and the work ahead: a quarter of it, so a low limit still lets a run through.
  most_files_ = std::clamp<size_t>(OpenFilesAllowed() / 4, 1, kMostFiles);
  record_.Replace(path, contents, durable);
}

bool TagBatch::Holds(FileId file) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const Pending& pending) { return pending.file.Id() == file; });
}

void TagBatch::Add(BinaryFile file, const DirectoryEnumeration& folder,
                   std::string_view folder_path, std::string_view name, int64_t size,
                   const Id3v1Tag& tag, ShownCounters shown, Journal& journal) {
  if (pending_.empty()) first_added_ = std::chrono::steady_clock::now();
  AppendRecordEntry(record_bytes_, RecordEntry::Kind::kTagging, folder_path, name, size, tag);
  systems_.Note(folder, file);
  journal.Hold();
  pending_.push_back(Pending{std::move(file), size, tag, journal.HeldEnd(), shown});
}

void TagBatch::Note(RecordEntry::Kind kind, std::string_view folder, std::string_view name) {
  AppendRecordEntry(record_bytes_, kind, folder, name);
}

bool TagBatch::Due() const {
  return !pending_.empty() && (pending_.size() >= most_files_ ||
                               std::chrono::steady_clock::now() - first_added_ >= kLongest);
}

int TagBatch::Commit(Journal& journal) {
  if (pending_.empty()) return 0;
  // The journal's text is kept back from the first held file's third piece on.
  std::vector<Pending> pending = std::move(pending_);
  pending_.clear();
  size_t failed = 0;
  int changed = 0;
  try {
    // A walk of its own, without a run, keeps no record.
    if (record_.is_open()) {
      record_.Append(record_bytes_);
      if (durable_) record_.Sync();
      CheckIo();
    }
    record_bytes_.clear();
    for (failed = 0; failed < pending.size(); ++failed) {
      Pending& file = pending[failed];
      journal.Release(file.journal_mark);
      CheckIo();
      const int64_t size = file.file.Size();
      CheckIo();
      if (size != file.size) {
        // Its tag would not go where the record says: the record's size no longer ends the file.
        ++changed;
        journal.WriteHeldOutcome(Outcome::kNoAccess);
        for (size_t later = failed + 1; later < pending.size(); ++later) {
          --pending[later].shown.tagged;
        }
        BinaryFile untouched(std::move(file.file));
        continue;
      }
      file.file.Append(std::string_view(file.tag.data(), file.tag.size()));
      CheckIo();
      file.file.Close();
      CheckIo();
    }
    journal.ReleaseAll();
    CheckIo();
    return changed;
  } catch (const EInOutError&) {
    if (failed < pending.size()) {
      failed_shown_ = pending[failed].shown;
      // The journal as the run would have left it: up to the failed file's name.
      journal.Release(pending[failed].journal_mark);
      TakeIoStatus();
    }
    journal.Drop();
    throw;  // the files not reached close untouched with pending
  }
}

void TagBatch::Finish() {
  if (!record_.is_open()) return;
  if (durable_ && systems_.SyncAll() && !IoStatusPending()) {
    Note(RecordEntry::Kind::kSettled);
    record_.Append(record_bytes_);
    record_.Sync();
  } else if (!record_bytes_.empty()) {
    record_.Append(record_bytes_);
  }
  record_bytes_.clear();
  record_.Close();
}

}  // namespace scan
