#include "scan/record/tag_batch.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "scan/record/journal.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"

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

// Tags appended between two syncs beside the walk: a few syncs a run, each with thousands of
// blocks to write.
constexpr size_t kWriteBackEvery = 2048;

}  // namespace

// A thread for one sync at a time beside the walk, so the run goes on while the disk works.
class TagBatch::Beside {
 public:
  ~Beside() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts sync once the one under way, if any, is over: a sync asked for is never dropped, or
  // what it was to cover would be trusted to an earlier one. Where no thread can be had, it runs
  // here and now.
  void Ask(std::function<int()> sync) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !busy_; });
    }
    Start(std::move(sync));
  }

  // Starts sync unless one is under way: for a sync that only gets ahead of a later one.
  bool TryAsk(std::function<int()> sync) {
    if (busy()) return false;
    Start(std::move(sync));
    return true;
  }

  bool busy() {
    std::lock_guard lock(mutex_);
    return busy_;
  }

  // The code of the first sync that failed so far, without waiting; 0 while none has.
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_code_;
  }

  // Waits for the sync under way; the code of the first that failed, 0 if none did.
  int Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    return failed_code_;
  }

 private:
  // Only the walk's thread asks, so nothing starts between the check for busy and here.
  void Start(std::function<int()> sync) {
    {
      std::lock_guard lock(mutex_);
      busy_ = true;
      asked_ = std::move(sync);
    }
    if (!thread_.joinable() && !alone_) {
      try {
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        alone_ = true;
      }
    }
    if (alone_) {
      std::function<int()> now = std::move(asked_);
      asked_ = nullptr;
      Finished(now());
    } else {
      changed_.notify_all();
    }
  }

  void Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stop_ || asked_ != nullptr; });
      if (!asked_) return;
      std::function<int()> sync = std::move(asked_);
      asked_ = nullptr;
      lock.unlock();
      const int code = sync();
      lock.lock();
      if (failed_code_ == 0) failed_code_ = code;
      busy_ = false;
      changed_.notify_all();
    }
  }

  void Finished(int code) {
    std::lock_guard lock(mutex_);
    if (failed_code_ == 0) failed_code_ = code;
    busy_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<int()> asked_;
  bool busy_ = false;
  bool stop_ = false;
  bool alone_ = false;
  int failed_code_ = 0;
  std::thread thread_;
};

TagBatch::Closer::~Closer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TagBatch::Closer::Overlap() {
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: the files are closed one after another, as on a local disk.
  }
}

void TagBatch::Closer::Close(BinaryFile& file) {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&file);
    }
    changed_.notify_all();
    return;
  }
  if (failed_code_ != 0) return;
  if (write_out_data_) file.WriteOutData();
  file.Close();
  if (int code = TakeIoStatus(); code != 0) {
    failed_code_ = code;
  } else {
    ++closed_;
  }
}

std::pair<size_t, int> TagBatch::Closer::Take(size_t left) {
  std::unique_lock lock(mutex_);
  if (left != kAny) {
    changed_.wait(lock, [&] {
      return failed_code_ != 0 ? !closing_ : queue_.size() + (closing_ ? 1 : 0) <= left;
    });
  }
  const int failure = failure_told_ ? 0 : failed_code_;
  failure_told_ = failed_code_ != 0;
  const std::pair<size_t, int> taken{closed_, failure};
  closed_ = 0;
  return taken;
}

void TagBatch::Closer::Drop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !closing_; });
  queue_.clear();
  closed_ = 0;
  // No file is closed here any more: the run has ended.
  if (failed_code_ == 0) failed_code_ = kFileNotOpen;
  failure_told_ = true;
}

void TagBatch::Closer::Loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // After a failure nothing more is closed: the files left are the run's to put back.
    changed_.wait(lock, [&] { return stop_ || (!queue_.empty() && failed_code_ == 0); });
    if (stop_) return;
    BinaryFile* file = queue_.front();
    queue_.pop_front();
    closing_ = true;
    lock.unlock();
    if (write_out_data_) file->WriteOutData();
    file->Close();
    const int code = TakeIoStatus();
    lock.lock();
    closing_ = false;
    if (code != 0) {
      failed_code_ = code;
    } else {
      ++closed_;
    }
    changed_.notify_all();
  }
}

TagBatch::TagBatch() = default;
TagBatch::~TagBatch() = default;

void TagBatch::Start(const std::string& path, std::string_view contents, bool durable) {
  durable_ = durable;
  // The files held count against the open-file limit, beside the journal, the record, the walk's
  // folders and the work ahead: two groups (one recorded and being written, one gathering) in
  // half of it at most, so a low limit still lets a run through.
  group_ = std::clamp<size_t>(OpenFilesAllowed() / 4, 1, kGroup);
  if (durable) closer_.WriteOutData();
  record_.Replace(path, contents, durable);
}

bool TagBatch::Holds(FileId file) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const Pending& pending) { return pending.file.Id() == file; });
}

void TagBatch::Add(BinaryFile file, const DirectoryEnumeration& folder,
                   std::string_view folder_path, std::string_view name, int64_t size,
                   int64_t tag_at, const Id3v1Tag& tag, const FileProof& proof, ShownCounters shown,
                   Journal& journal) {
  if (asked_ == pending_.size()) first_unrecorded_ = std::chrono::steady_clock::now();
  AppendRecordEntry(record_bytes_, RecordEntry::Kind::kTagging, folder_path, name, tag_at, tag,
                    proof);
  systems_.Note(folder, file);
  journal.Hold();
  pending_.push_back(Pending{std::move(file), std::string(folder_path), std::string(name), size,
                             tag_at, tag, journal.HeldOutcomePlace(), shown});
}

void TagBatch::Note(RecordEntry::Kind kind, std::string_view folder, std::string_view name) {
  AppendRecordEntry(record_bytes_, kind, folder, name);
}

int TagBatch::Advance(Journal& journal) {
  Collect(false, journal);
  // The tags written out beside the walk may not be on the disk: no more go in after them.
  if (int code = write_back_ ? write_back_->failed() : 0; code != 0 && !pending_.empty()) {
    Refuse(code, journal);
  }
  Settle(false, journal);
  const size_t gathered = pending_.size() - asked_;
  if (gathered >= group_ ||
      (gathered > 0 && std::chrono::steady_clock::now() - first_unrecorded_ >= kLongest)) {
    // What the last group left goes in first, as the walk met it; then this group is recorded.
    Settle(true, journal);
    const int changed = Append(recorded_ - closing_, journal);
    Record(journal);
    return changed;
  }
  return Append(std::min(recorded_ - closing_, kAppendedAStep), journal);
}

int TagBatch::Commit(Journal& journal) {
  Settle(true, journal);
  int changed = Append(recorded_ - closing_, journal);
  if (pending_.size() > closing_) {
    Record(journal);
    Settle(true, journal);
    changed += Append(recorded_ - closing_, journal);
  }
  Collect(true, journal);
  return changed;
}

void TagBatch::Record(Journal& journal) {
  // One group's sync at a time: the tags of the group before go in on its own sync only.
  Settle(true, journal);
  asked_ = pending_.size();
  // A walk of its own, without a run, keeps no record.
  if (record_.is_open()) record_.Append(record_bytes_);
  record_bytes_.clear();
  if (int code = TakeIoStatus(); code != 0) Refuse(code, journal);
  if (!durable_ || !record_.is_open()) {
    recorded_ = asked_;
    return;
  }
  // The walk goes on while the disk works; the group's tags wait for the sync (Settle).
  if (!record_sync_) record_sync_ = std::make_unique<Beside>();
  record_sync_->Ask([this] { return record_.SyncBeside(); });
}

void TagBatch::Settle(bool wait, Journal& journal) {
  if (recorded_ == asked_ || (!wait && record_sync_->busy())) return;
  if (int code = record_sync_->Wait(); code != 0) {
    record_.Fail(code);
    Refuse(code, journal);
  }
  recorded_ = asked_;
}

void TagBatch::Refuse(int code, Journal& journal) {
  // No tag of those not yet recorded goes in: the run stops at the first of them.
  Collect(true, journal);
  journal.Release(pending_.front().journal_mark);
  TakeIoStatus();
  Fail(code, pending_.front().shown);
}

int TagBatch::Append(size_t count, Journal& journal) {
  int changed = 0;
  for (; count > 0; --count) {
    Pending& file = pending_[closing_];
    if (file.file.Unchanged(file.size)) {
      if (file.tag_at != file.size) file.file.Truncate(file.tag_at);
      if (!IoStatusPending()) file.file.Append(std::string_view(file.tag.data(), file.tag.size()));
      if (!IoStatusPending()) {
        ++appended_since_write_back_;
        ++closing_;
        closer_.Close(file.file);
        // No more than a group waits to be closed: the walk goes no faster than the closes.
        Collect(closing_ > group_ ? group_ / 2 : Closer::kAny, journal);
        continue;
      }
    }
    // A failure, or a file not as looked at: what came before is settled first, so that the
    // journal says it before this file's outcome.
    const int code = TakeIoStatus();
    Collect(true, journal);
    journal.Release(file.journal_mark);
    if (code != 0) Fail(code, file.shown);
    // Its tag would not go where the record says, or to a file no longer under its name (saved
    // anew by another program): the file is no longer what was looked at.
    ++changed;
    // Its record entry named a tag that never went in: the undo must not take another program's
    // of the same bytes for it.
    Note(RecordEntry::Kind::kWithdrawn, file.folder, file.name);
    journal.WriteHeldOutcome(Outcome::kNoAccess);
    for (Pending& later : pending_) --later.shown.tagged;
    if (int code = TakeIoStatus(); code != 0) Fail(code, file.shown);
    Pop();  // closes it untouched
    if (pending_.empty()) {
      journal.ReleaseAll();
      CheckIo();
    }
  }
  if (durable_ && appended_since_write_back_ >= kWriteBackEvery) {
    if (!write_back_) write_back_ = std::make_unique<Beside>();
    // One under way still covers most of what it was asked for: this one waits for the next step.
    if (write_back_->TryAsk(
            [systems = systems_.Noted()] { return FileSystemSync::Sync(systems); })) {
      appended_since_write_back_ = 0;
    }
  }
  return changed;
}

void TagBatch::OverlapCloses() {
  closer_.Overlap();
  // The files waiting to be closed are held open too: three groups then, in three eighths of the
  // open-file limit.
  group_ = std::clamp<size_t>(OpenFilesAllowed() / 8, 1, kGroup);
}

void TagBatch::Collect(size_t left, Journal& journal) {
  const auto [closed, failed_code] = closer_.Take(left);
  for (size_t i = 0; i < closed; ++i) Pop();
  if (failed_code != 0) FailAtClose(failed_code, journal);
  if (closed == 0) return;
  // What the journal says of the files closed goes out; once none is held, the rest of the
  // journal's text is written as it comes again.
  if (pending_.empty()) {
    journal.ReleaseAll();
    CheckIo();
  } else {
    journal.Release(pending_.front().journal_mark);
  }
}

void TagBatch::FailAtClose(int code, Journal& journal) {
  // The first file left failed to close: where a share reports a write that failed. The run
  // ends there, and the tags written after it come off again before their files are closed.
  for (size_t i = 1; i < closing_; ++i) {
    // Only while the tag is still the file's last bytes: cutting would otherwise take another
    // program's bytes written after it.
    if (EndsInItsTag(pending_[i])) pending_[i].file.Truncate(pending_[i].tag_at);
    TakeIoStatus();
  }
  journal.Release(pending_.front().journal_mark);
  TakeIoStatus();
  Fail(code, pending_.front().shown);
}

bool TagBatch::EndsInItsTag(Pending& held) {
  Id3v1Tag end{};
  const int64_t size = held.file.SeekFromEnd(static_cast<int64_t>(end.size()));
  if (IoStatusPending() || size != held.tag_at + static_cast<int64_t>(end.size())) return false;
  held.file.Read(end.data(), end.size());
  return !IoStatusPending() && end == held.tag;
}

void TagBatch::Pop() {
  pending_.pop_front();
  if (closing_ > 0) --closing_;
  --recorded_;
  --asked_;
}

void TagBatch::Fail(int code, ShownCounters shown) {
  failed_shown_ = shown;
  // The run ends here: the files held are closed untouched, and nothing more goes in.
  closer_.Drop();
  pending_.clear();
  closing_ = 0;
  recorded_ = 0;
  asked_ = 0;
  throw EInOutError(code);
}

void TagBatch::Finish(End end) {
  if (!record_.is_open()) return;
  // A sync that failed beside the walk may have lost what it covered: the run fails with it.
  if (int code = record_sync_ ? record_sync_->Wait() : 0; code != 0) {
    record_.Fail(code);
    SetIoFailure(code);
  }
  if (int code = write_back_ ? write_back_->Wait() : 0; code != 0) SetIoFailure(code);
  if (end == End::kFinished && durable_ && !IoStatusPending() && systems_.SyncAll() &&
      !IoStatusPending()) {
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
