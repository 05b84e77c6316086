#include "scan/work_ahead.h"

#include <utility>

#include "scan/io_status.h"
#include "scan/run_scan.h"

namespace scan {
namespace {

// Tens of files ahead, not the tree: what is opened ahead stays well under the descriptors a
// process may hold, and memory does not grow with the collection.
constexpr size_t kChecksAhead = 48;
constexpr size_t kItemsAhead = 512;
// The looking threads mostly wait for answers, so there are more of them than processors.
constexpr int kLookers = 16;

}  // namespace

void CheckEnd(const DirectoryEnumeration& folder, std::string_view name, bool is_regular_file,
              bool read_unlocked, EndCheck& check) {
  // Links and special files are never opened: writing through a link would change a file
  // elsewhere, under names that are not its own.
  check.step = EndCheck::Step::kNotAFile;
  if (!is_regular_file || !check.file.Open(folder, name)) return;
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kOpenFailed;
    return;
  }
  const bool locked = check.file.Lock();
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kLockRefused;
    return;
  }
  check.step = EndCheck::Step::kUnlocked;
  if (locked || read_unlocked) ReadEnd(check);
}

void ReadEnd(EndCheck& check) {
  check.size = check.file.SeekFromEnd(static_cast<int64_t>(kTagSize));
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kSeekFailed;
    return;
  }
  check.file.Read(check.last.data(), check.last.size());
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kReadFailed;
    return;
  }
  check.step = EndCheck::Step::kRead;
}

struct Lookahead::Check {
  enum class State { kQueued, kRunning, kDone, kDropped };

  Check(std::shared_ptr<DirectoryEnumeration> folder, std::string name, bool is_regular_file)
      : folder(std::move(folder)), name(std::move(name)), is_regular_file(is_regular_file) {}

  void Run() {
    result.emplace();
    CheckEnd(*folder, name, is_regular_file, false, *result);
  }

  const std::shared_ptr<DirectoryEnumeration> folder;
  const std::string name;
  const bool is_regular_file;
  State state = State::kQueued;  // under the lookahead's mutex
  std::optional<EndCheck> result;
};

Lookahead::Lookahead(std::vector<Level> levels, int depth,
                     std::unordered_set<FileId, FileIdHash> entered)
    : levels_(std::move(levels)), depth_(depth), entered_(std::move(entered)) {
  for (int i = 0; i < kLookers; ++i) lookers_.emplace_back([this] { Look(); });
  lister_ = std::thread([this] { List(); });
}

Lookahead::~Lookahead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  queued_more_.notify_all();
  lister_.join();
  for (std::thread& looker : lookers_) looker.join();
  // The items' files close with them.
}

void Lookahead::List() {
  DirEntry entry;
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (!level.listing->Next(entry)) {
      levels_.pop_back();
      --depth_;
      if (!Push(Item{})) return;
      continue;
    }
    Item item;
    item.kind = Item::Kind::kEntry;
    item.name = entry.name;
    item.is_directory = entry.is_directory;
    item.is_regular_file = entry.is_regular_file;
    if (!entry.is_directory && IsMp3Name(item.name)) {
      item.check = std::make_shared<Check>(level.listing, item.name, entry.is_regular_file);
    }
    // The same rules as the walk's: a folder it would not enter is not listed; one that cannot be
    // listed, or was entered before, is left to the run, which then finds the same.
    bool descend = entry.is_directory && item.name != "." && item.name != ".." &&
                   depth_ < kMaxDirDepth;
    std::string path = descend ? level.path + item.name + std::string(kPathSeparator) : "";
    if (!Push(std::move(item))) return;
    if (!descend) continue;
    auto listing = std::make_shared<DirectoryEnumeration>(path);
    std::optional<FileId> id = listing->Id();
    if (!id || !entered_.insert(*id).second) continue;
    Item start;
    start.kind = Item::Kind::kDirStart;
    start.path = path;
    start.listing = listing;
    start.id = *id;
    if (!Push(std::move(start))) return;
    levels_.push_back(Level{std::move(listing), std::move(path)});
    ++depth_;
  }
  std::lock_guard lock(mutex_);
  listed_all_ = true;
  changed_.notify_all();
}

bool Lookahead::Push(Item item) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return stopping_ ||
           (items_.size() < kItemsAhead && (!item.check || checks_in_window_ < kChecksAhead));
  });
  if (stopping_) return false;
  if (item.check) {
    ++checks_in_window_;
    queued_.push_back(item.check);
    queued_more_.notify_one();
  }
  items_.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

void Lookahead::Look() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_more_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Check> check = std::move(queued_.front());
    queued_.pop_front();
    if (check->state != Check::State::kQueued) continue;  // taken by the run, or given up
    check->state = Check::State::kRunning;
    lock.unlock();
    check->Run();
    lock.lock();
    check->state = Check::State::kDone;
    changed_.notify_all();
  }
}

Lookahead::Item Lookahead::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !items_.empty() || listed_all_; });
  if (items_.empty()) return Item{};  // nothing left: every folder has ended
  Item item = std::move(items_.front());
  items_.pop_front();
  if (item.check) --checks_in_window_;
  changed_.notify_all();
  return item;
}

std::optional<Lookahead::Item> Lookahead::TakeDirStart(const std::string& path) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !items_.empty() || listed_all_; });
  if (items_.empty() || items_.front().kind != Item::Kind::kDirStart ||
      items_.front().path != path) {
    return std::nullopt;
  }
  Item item = std::move(items_.front());
  items_.pop_front();
  changed_.notify_all();
  return item;
}

void Lookahead::SkipDir() {
  int open_folders = 1;
  while (open_folders > 0) {
    Item item = Next();
    if (item.kind == Item::Kind::kDirStart) ++open_folders;
    if (item.kind == Item::Kind::kDirEnd) --open_folders;
    // A look under way finishes on its thread; the file closes when the last holder lets go.
  }
}

EndCheck* Lookahead::Await(Check& check) {
  std::unique_lock lock(mutex_);
  if (check.state == Check::State::kQueued) {
    // Not started yet: quicker here than after the looks queued before it.
    check.state = Check::State::kRunning;
    lock.unlock();
    check.Run();
    lock.lock();
    check.state = Check::State::kDone;
    return &*check.result;
  }
  changed_.wait(lock, [&] {
    return check.state == Check::State::kDone || check.state == Check::State::kDropped;
  });
  return check.state == Check::State::kDone ? &*check.result : nullptr;
}

void Lookahead::DropAll() {
  std::unique_lock lock(mutex_);
  for (Item& item : items_) {
    if (!item.check) continue;
    Check& check = *item.check;
    changed_.wait(lock, [&] { return check.state != Check::State::kRunning; });
    check.state = Check::State::kDropped;
    check.result.reset();
  }
}

}  // namespace scan
