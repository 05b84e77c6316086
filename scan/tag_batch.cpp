#include "scan/tag_batch.h"

#include <algorithm>

#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "scan/journal.h"

namespace scan {
namespace {

// One sync of the record for this many files at most: a sync costs from a tenth of a millisecond
// to a few, a file's tag tens of microseconds on a local disk.
constexpr size_t kGroup = 256;
// Nor do tags wait to be recorded longer than this, on a slow share or a slow walk.
constexpr auto kLongest = std::chrono::milliseconds(250);
// Recorded tags appended at each step of the walk: more than the files a step can add, so those
// recorded are soon written.
constexpr size_t kAppendedAStep = 2;

}  // namespace

void TagBatch::Start(const std::string& path, std::string_view contents, bool durable) {
  durable_ = durable;
  // The files held count against the open-file limit, beside the journal, the record, the walk's
  // folders and the work ahead: two groups (one recorded and being written, one gathering) in
  // half of it at most, so a low limit still lets a run through.
  group_ = std::clamp<size_t>(OpenFilesAllowed() / 4, 1, kGroup);
  record_.Replace(path, contents, durable);
}

bool TagBatch::Holds(FileId file) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const Pending& pending) { return pending.file.Id() == file; });
}

void TagBatch::Add(BinaryFile file, const DirectoryEnumeration& folder,
                   std::string_view folder_path, std::string_view name, int64_t size,
                   int64_t tag_at, const Id3v1Tag& tag, ShownCounters shown, Journal& journal) {
  if (recorded_ == pending_.size()) first_unrecorded_ = std::chrono::steady_clock::now();
  AppendRecordEntry(record_bytes_, RecordEntry::Kind::kTagging, folder_path, name, tag_at, tag);
  systems_.Note(folder, file);
  journal.Hold();
  pending_.push_back(Pending{std::move(file), size, tag_at, tag, journal.HeldEnd(), shown});
}

void TagBatch::Note(RecordEntry::Kind kind, std::string_view folder, std::string_view name) {
  AppendRecordEntry(record_bytes_, kind, folder, name);
}

int TagBatch::Advance(Journal& journal) {
  const size_t unrecorded = pending_.size() - recorded_;
  if (unrecorded >= group_ ||
      (unrecorded > 0 && std::chrono::steady_clock::now() - first_unrecorded_ >= kLongest)) {
    // What the last group left goes in first, as the walk met it; then this group is recorded.
    const int changed = Append(recorded_, journal);
    Record(journal);
    return changed;
  }
  return Append(std::min(recorded_, kAppendedAStep), journal);
}

int TagBatch::Commit(Journal& journal) {
  const int changed = Append(recorded_, journal);
  if (pending_.empty()) return changed;
  Record(journal);
  return changed + Append(recorded_, journal);
}

void TagBatch::Record(Journal& journal) {
  // A walk of its own, without a run, keeps no record.
  if (record_.is_open()) {
    record_.Append(record_bytes_);
    if (durable_) record_.Sync();
  }
  record_bytes_.clear();
  if (int code = TakeIoStatus(); code != 0) {
    // No tag of those held goes in: the run stops at the first of them.
    journal.Release(pending_.front().journal_mark);
    TakeIoStatus();
    Fail(code, pending_.front().shown);
  }
  recorded_ = pending_.size();
}

int TagBatch::Append(size_t count, Journal& journal) {
  if (count == 0) return 0;
  int changed = 0;
  for (; count > 0; --count) {
    Pending& file = pending_.front();
    journal.Release(file.journal_mark);
    const int64_t size = IoStatusPending() ? -1 : file.file.Size();
    if (!IoStatusPending() && size != file.size) {
      // Its tag would not go where the record says: the file is no longer what was looked at.
      ++changed;
      journal.WriteHeldOutcome(Outcome::kNoAccess);
      for (Pending& later : pending_) --later.shown.tagged;
    } else if (!IoStatusPending()) {
      if (file.tag_at != size) file.file.Truncate(file.tag_at);
      if (!IoStatusPending()) file.file.Append(std::string_view(file.tag.data(), file.tag.size()));
      if (!IoStatusPending()) file.file.Close();
    }
    if (int code = TakeIoStatus(); code != 0) Fail(code, file.shown);
    pending_.pop_front();  // closes a file left untouched
    --recorded_;
  }
  // The last held: the rest of the journal's text is written as it comes again.
  if (pending_.empty()) {
    journal.ReleaseAll();
    CheckIo();
  }
  return changed;
}

void TagBatch::Fail(int code, ShownCounters shown) {
  failed_shown_ = shown;
  // The run ends here: the files held are closed untouched, and nothing more goes in.
  pending_.clear();
  recorded_ = 0;
  throw EInOutError(code);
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
