#include "scan/run/work_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "scan/run/walk_rules.h"

namespace scan {
namespace {

// Tens of files ahead, not the tree: what is opened ahead stays well under the descriptors a
// process may hold, and memory does not grow with the collection.
constexpr size_t kChecksAhead = 48;
constexpr size_t kItemsAhead = 512;
// The worker threads mostly wait for answers, so there are more of them than processors.
constexpr int kWorkers = 16;
// Entries read from a folder at once, their types then looked up side by side.
constexpr size_t kEntriesRead = 64;
// Folders opened ahead of the listing at most, each with its first entries read.
constexpr size_t kPrelistingsAhead = 16;
// The open-file limit is shared: three eighths of it for the files whose tags wait or are being
// closed (TagBatch), an eighth for the work ahead, the rest for the journal, the record and the
// walk's own folders (a quarter for the work ahead proved too much at a limit of 32). Below a few
// descriptors the work ahead would be all waiting; the run goes without it.
constexpr size_t kShareOfOpenFiles = 8;
constexpr size_t kFewestOpenAhead = 4;

}  // namespace

struct Lookahead::Check {
  enum class State { kQueued, kRunning, kDone, kDropped };

  Check(std::shared_ptr<DirectoryEnumeration> folder, std::string name, bool is_regular_file,
        Access access)
      : folder(std::move(folder)),
        name(std::move(name)),
        is_regular_file(is_regular_file),
        access(access) {}

  void Run() {
    result.emplace();
    CheckEnd(*folder, name, is_regular_file, false, access, *result);
  }

  const std::shared_ptr<DirectoryEnumeration> folder;
  const std::string name;
  const bool is_regular_file;
  const Access access;
  State state = State::kQueued;  // under the lookahead's mutex
  std::optional<EndCheck> result;
};

Lookahead::Lookahead(std::vector<Level> levels, int depth,
                     std::unordered_set<FileId, FileIdHash> entered, Access access)
    : open_ahead_(
          std::min(kChecksAhead + kPrelistingsAhead, OpenFilesAllowed() / kShareOfOpenFiles)),
      prelistings_ahead_(std::min(kPrelistingsAhead, open_ahead_ / 4)),
      depth_(depth),
      entered_(std::move(entered)),
      access_(access) {
  if (open_ahead_ < kFewestOpenAhead) {
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open));
  }
  for (Level& level : levels) levels_.push_back(Listed{std::move(level), nullptr, 0, {}});
  try {
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { RunQueued(); });
    lister_ = std::thread([this] { List(); });
  } catch (...) {
    Stop();  // the threads already started end before the failure is passed on
    throw;
  }
}

Lookahead::~Lookahead() {
  Stop();
  // The items' files close with them.
}

void Lookahead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  queued_more_.notify_all();
  if (lister_.joinable()) lister_.join();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

struct Lookahead::Batch {
  std::vector<std::string> names;
  std::vector<DirEntry> entries;  // each entry's name a view of its name above
  size_t lookups_left = 0;        // under the lookahead's mutex
};

struct Lookahead::Prelisting {
  enum class State { kQueued, kRunning, kDone };

  explicit Prelisting(std::string path) : path(std::move(path)) {}

  const std::string path;
  State state = State::kQueued;  // under the lookahead's mutex
  std::shared_ptr<DirectoryEnumeration> listing;
  std::optional<FileId> id;
  std::shared_ptr<Batch> first;
};

std::shared_ptr<Lookahead::Batch> Lookahead::ReadBatch(
    const std::shared_ptr<DirectoryEnumeration>& listing) {
  auto batch = std::make_shared<Batch>();
  DirEntry entry;
  while (batch->names.size() < kEntriesRead && listing->NextUnclassified(entry)) {
    batch->names.emplace_back(entry.name);
    batch->entries.push_back(entry);
  }
  for (size_t i = 0; i < batch->entries.size(); ++i) batch->entries[i].name = batch->names[i];
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < batch->entries.size(); ++i) {
    if (batch->entries[i].type_known) continue;
    ++batch->lookups_left;
    lookups_.push_back([this, batch, i, listing] {
      listing->Classify(batch->entries[i]);
      std::lock_guard done(mutex_);
      if (--batch->lookups_left == 0) changed_.notify_all();
    });
  }
  queued_more_.notify_all();
  return batch;
}

bool Lookahead::AwaitBatch(Batch& batch) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return batch.lookups_left == 0 || stopping_; });
  return !stopping_;
}

void Lookahead::Prelist(Prelisting& prelisting) {
  prelisting.listing = std::make_shared<DirectoryEnumeration>(prelisting.path);
  prelisting.id = prelisting.listing->Id();
  if (prelisting.id) prelisting.first = ReadBatch(prelisting.listing);
}

bool Lookahead::NextOf(Listed& listed, Item& item, std::shared_ptr<Prelisting>& prelisting) {
  if (!listed.batch || listed.next == listed.batch->entries.size()) {
    listed.batch = ReadBatch(listed.level.listing);
    listed.next = 0;
    listed.prelistings.clear();
    if (listed.batch->entries.empty()) return false;
  }
  if (listed.prelistings.empty()) {
    if (!AwaitBatch(*listed.batch)) return false;
    // The folders met are opened ahead, a few at a time, while the files before them are listed.
    std::lock_guard lock(mutex_);
    for (const DirEntry& entry : listed.batch->entries) {
      std::shared_ptr<Prelisting> ahead;
      if (StepFor(entry.is_directory, entry.name, depth_) == EntryStep::kEnter &&
          prelistings_open_ < prelistings_ahead_) {
        ahead = std::make_shared<Prelisting>(ChildPath(listed.level.path, entry.name));
        prelistings_.push_back(ahead);
        ++prelistings_open_;
      }
      listed.prelistings.push_back(std::move(ahead));
    }
    queued_more_.notify_all();
  }
  const DirEntry& entry = listed.batch->entries[listed.next];
  item = Item{};
  item.kind = Item::Kind::kEntry;
  item.name = listed.batch->names[listed.next];
  item.is_directory = entry.is_directory;
  item.is_regular_file = entry.is_regular_file;
  prelisting = std::move(listed.prelistings[listed.next]);
  ++listed.next;
  return true;
}

void Lookahead::List() {
  Item item;
  std::shared_ptr<Prelisting> prelisting;
  while (!levels_.empty()) {
    Listed& listed = levels_.back();
    if (!NextOf(listed, item, prelisting)) {
      if (stopping()) return;
      levels_.pop_back();
      --depth_;
      if (!Push(Item{})) return;
      continue;
    }
    const EntryStep step = StepFor(item.is_directory, item.name, depth_);
    if (step == EntryStep::kTag) {
      item.check =
          std::make_shared<Check>(listed.level.listing, item.name, item.is_regular_file, access_);
    }
    // A folder the walk would not enter is not listed; one that cannot be listed, or was entered
    // before, is left to the run, which then finds the same.
    const bool descend = step == EntryStep::kEnter;
    std::string path = descend ? ChildPath(listed.level.path, item.name) : "";
    if (!Push(std::move(item))) return;
    if (!descend) continue;

    Listed child{Level{nullptr, path}, nullptr, 0, {}};
    std::optional<FileId> id;
    bool opened_here = true;
    if (prelisting) {
      std::unique_lock lock(mutex_);
      if (prelisting->state == Prelisting::State::kQueued) {
        prelisting->state = Prelisting::State::kRunning;  // not started: opened here instead
      } else {
        changed_.wait(lock,
                      [&] { return prelisting->state == Prelisting::State::kDone || stopping_; });
        if (stopping_) return;
        opened_here = false;
      }
      --prelistings_open_;
      queued_more_.notify_all();
    }
    if (opened_here) {
      child.level.listing = std::make_shared<DirectoryEnumeration>(path);
      id = child.level.listing->Id();
    } else {
      child.level.listing = prelisting->listing;
      id = prelisting->id;
      child.batch = prelisting->first;
      if (child.batch && (child.batch->entries.empty() || !AwaitBatch(*child.batch))) {
        if (stopping()) return;
        child.batch.reset();  // an empty folder: read again, which finds its end
      }
    }
    prelisting.reset();
    if (!id || !entered_.insert(*id).second) continue;
    Item start;
    start.kind = Item::Kind::kDirStart;
    start.path = path;
    start.listing = child.level.listing;
    start.id = *id;
    if (!Push(std::move(start))) return;
    levels_.push_back(std::move(child));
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
  const bool holds_open = item.check || item.kind == Item::Kind::kDirStart;
  changed_.wait(lock, [&] {
    // An empty window takes anything: the folders opened ahead that count against the limit
    // then wait for this very listing.
    return stopping_ || items_.empty() ||
           (items_.size() < kItemsAhead && (!item.check || checks_in_window_ < kChecksAhead) &&
            (!holds_open ||
             checks_in_window_ + folders_in_window_ + prelistings_open_ < open_ahead_));
  });
  if (stopping_) return false;
  if (item.check) {
    ++checks_in_window_;
    queued_.push_back(item.check);
    queued_more_.notify_one();
  }
  if (item.kind == Item::Kind::kDirStart) ++folders_in_window_;
  items_.push_back(std::move(item));
  changed_.notify_all();
  return true;
}

void Lookahead::RunQueued() {
  std::unique_lock lock(mutex_);
  while (true) {
    queued_more_.wait(lock, [&] {
      return stopping_ || !lookups_.empty() || !prelistings_.empty() || !queued_.empty();
    });
    if (stopping_) return;
    if (!lookups_.empty()) {
      std::function<void()> lookup = std::move(lookups_.front());
      lookups_.pop_front();
      lock.unlock();
      lookup();
      lock.lock();
      continue;
    }
    if (!prelistings_.empty()) {
      std::shared_ptr<Prelisting> prelisting = std::move(prelistings_.front());
      prelistings_.pop_front();
      if (prelisting->state != Prelisting::State::kQueued) continue;
      prelisting->state = Prelisting::State::kRunning;
      lock.unlock();
      Prelist(*prelisting);
      lock.lock();
      prelisting->state = Prelisting::State::kDone;
      changed_.notify_all();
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
  if (item.kind == Item::Kind::kDirStart) --folders_in_window_;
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
  --folders_in_window_;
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
  } else {
    changed_.wait(lock, [&] {
      return check.state == Check::State::kDone || check.state == Check::State::kDropped;
    });
  }
  return check.state == Check::State::kDone ? &*check.result : nullptr;
}

void Lookahead::DropAll() {
  std::unique_lock lock(mutex_);
  // By place, not by iterator: while this waits for a look under way, the lister may add items at
  // the end, which leaves no iterator of the deque valid. Only this thread takes items off.
  for (size_t i = 0; i < items_.size(); ++i) {
    std::shared_ptr<Check> check = items_[i].check;
    if (!check) continue;
    changed_.wait(lock, [&] { return check->state != Check::State::kRunning; });
    check->state = Check::State::kDropped;
    check->result.reset();
  }
}

}  // namespace scan
