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
// Entries read from a folder at once, their types then looked up side by side.
constexpr size_t kEntriesRead = 64;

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
    : depth_(depth), entered_(std::move(entered)) {
  for (Level& level : levels) levels_.push_back(Listed{std::move(level), {}});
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

bool Lookahead::ReadSome(Listed& listed) {
  auto entries = std::make_shared<std::vector<DirEntry>>();
  auto names = std::make_shared<std::vector<std::string>>();
  DirEntry entry;
  while (names->size() < kEntriesRead && listed.level.listing->NextUnclassified(entry)) {
    names->emplace_back(entry.name);
    entries->push_back(entry);
  }
  if (names->empty()) return false;
  std::unique_lock lock(mutex_);
  for (size_t i = 0; i < entries->size(); ++i) {
    (*entries)[i].name = (*names)[i];
    if ((*entries)[i].type_known) continue;
    ++lookups_left_;
    // The names are held too: an entry's name is a view of one.
    lookups_.push_back([entries, names, i, listing = listed.level.listing] {
      listing->Classify((*entries)[i]);
    });
  }
  queued_more_.notify_all();
  changed_.wait(lock, [&] { return lookups_left_ == 0 || stopping_; });
  if (stopping_) return false;
  lock.unlock();
  for (size_t i = 0; i < entries->size(); ++i) {
    const DirEntry& found = (*entries)[i];
    Item item;
    item.kind = Item::Kind::kEntry;
    item.name = std::move((*names)[i]);
    item.is_directory = found.is_directory;
    item.is_regular_file = found.is_regular_file;
    listed.read.push_back(std::move(item));
  }
  return true;
}

void Lookahead::List() {
  while (!levels_.empty()) {
    Listed& listed = levels_.back();
    if (listed.read.empty() && !ReadSome(listed)) {
      if (stopping()) return;
      levels_.pop_back();
      --depth_;
      if (!Push(Item{})) return;
      continue;
    }
    Item item = std::move(listed.read.front());
    listed.read.pop_front();
    const Level& level = listed.level;
    if (!item.is_directory && IsMp3Name(item.name)) {
      item.check = std::make_shared<Check>(level.listing, item.name, item.is_regular_file);
    }
    // The same rules as the walk's: a folder it would not enter is not listed; one that cannot be
    // listed, or was entered before, is left to the run, which then finds the same.
    bool descend = item.is_directory && item.name != "." && item.name != ".." &&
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
    levels_.push_back(Listed{Level{std::move(listing), std::move(path)}, {}});
    ++depth_;
  }
  std::lock_guard lock(mutex_);
  listed_all_ = true;
  changed_.notify_all();
}

bool Lookahead::stopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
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
    queued_more_.wait(lock, [&] { return stopping_ || !lookups_.empty() || !queued_.empty(); });
    if (stopping_) return;
    if (!lookups_.empty()) {
      std::function<void()> lookup = std::move(lookups_.front());
      lookups_.pop_front();
      lock.unlock();
      lookup();
      lock.lock();
      if (--lookups_left_ == 0) changed_.notify_all();
      continue;
    }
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
