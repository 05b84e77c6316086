/*
 * Notes the changes and syncs made below one folder, then builds from them trees that a power cut
 * could have left. The wrappers at the end call the real C library functions and, when these
 * succeed, add an event and, for a change, a copy of the file as it then stands. Between Record
 * and Stop these gather in shared lists guarded by a mutex; a child process can also send them
 * through a descriptor, for LoadStream to rebuild in the parent. StateAt then picks, for each
 * path, a version no older than the last one a sync made durable, and Write puts such a tree on
 * the disk.
 */
#include "tests/powercut/write_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

namespace power_cut {
namespace {

struct Version {
  size_t event;  // the event that made it
  Contents contents;
  bool name_change;  // the path came to name another file, or none: only a folder sync keeps it
};

// An event's place in the list is its time: versions, covers and cut points all count by it, so
// the list only grows until it is cleared together with the history.
struct Event {
  enum class Kind { kChange, kSyncFile, kSyncFolder, kSyncAll };
  Kind kind;
  // For a folder sync this is the folder itself; for a sync of everything it is empty.
  std::string path;
  // A sync keeps the changes made before it began: a change while it runs (the run syncs on a
  // thread of its own beside the walk) may or may not be on the disk.
  size_t covers = 0;
};

// The run changes files on its thread and syncs on others.
std::mutex recorder_mutex;

bool recording = false;
std::string recorded_root;
Tree initial;
// Each path's versions stand in the order of their events, which StateAt relies on to find the
// last durable one and the one after it.
std::map<std::string, std::vector<Version>> history;
std::vector<Event> events;

int stream_fd = -1;

// The slash added to the root keeps out a neighbour whose name merely begins the same way, as
// /tmp/ab beside /tmp/a. The caller holds the mutex.
bool Below(const std::string& path) { return recording && path.starts_with(recorded_root + "/"); }

}  // namespace
}  // namespace power_cut

// Declared this early because Stream needs it: a plain write would enter the wrapper, whose
// Changed would wait for the mutex that Stream's caller already holds.
extern "C" ssize_t __real_write(int fd, const void* buffer, size_t size);

namespace power_cut {
namespace {

// The stream's records: a kind, then what it holds, sizes as 8 bytes in the machine's order.
void Put(std::string& out, uint64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void Put(std::string& out, const std::string& text) {
  Put(out, text.size());
  out.append(text);
}

void Stream(const Event& event, const Version* version) {
  if (stream_fd < 0) return;
  std::string record(1, static_cast<char>(event.kind));
  Put(record, event.path);
  Put(record, event.covers);
  if (version) {
    record.push_back(version->name_change ? 1 : 0);
    record.push_back(version->contents ? 1 : 0);
    if (version->contents) Put(record, *version->contents);
  }
  // A write may take only part of the record, so the rest is offered again until all of it is out.
  for (size_t done = 0; done < record.size();) {
    const ssize_t written = __real_write(stream_fd, record.data() + done, record.size() - done);
    if (written <= 0) std::abort();
    done += static_cast<size_t>(written);
  }
}

std::string FdPath(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}

Contents Snapshot(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Changed(const std::string& path, bool name_change) {
  std::lock_guard lock(recorder_mutex);
  if (!Below(path)) return;
  // The size before the push is the index the event is about to get, so the version and its event
  // carry the same number.
  history[path].push_back(Version{events.size(), Snapshot(path), name_change});
  events.push_back(Event{Event::Kind::kChange, path});
  Stream(events.back(), &history[path].back());
}

size_t SyncBegins() {
  std::lock_guard lock(recorder_mutex);
  // Taken before the real sync starts. With 5 events noted, the sync covers 0 to 4; a change that
  // arrives as event 5 while it runs is not counted as durable by it.
  return events.size();
}

void Synced(int fd, size_t begun) {
  std::lock_guard lock(recorder_mutex);
  const std::string path = FdPath(fd);
  if (!Below(path) && path != recorded_root) return;
  struct stat st;
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  events.push_back(
      Event{folder ? Event::Kind::kSyncFolder : Event::Kind::kSyncFile, path, begun});
  Stream(events.back(), nullptr);
}

void SyncedAll(size_t begun) {
  std::lock_guard lock(recorder_mutex);
  if (!recording) return;
  events.push_back(Event{Event::Kind::kSyncAll, {}, begun});
  Stream(events.back(), nullptr);
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Whether a sync after the version made it durable, before the cut.
bool Kept(const std::string& path, const Version& version, size_t point) {
  // Starts after the version's own event and stops before the cut: a sync at index point has not
  // happened yet.
  for (size_t e = version.event + 1; e < point; ++e) {
    const Event& event = events[e];
    if (event.kind != Event::Kind::kChange && event.covers <= version.event) continue;
    switch (event.kind) {
      case Event::Kind::kChange:
        break;
      case Event::Kind::kSyncAll:
        return true;
      case Event::Kind::kSyncFile:
        // Syncing a file keeps its bytes but not its name; a name change needs a sync of the
        // folder directly above it, or of everything.
        if (!version.name_change && event.path == path) return true;
        break;
      case Event::Kind::kSyncFolder:
        if (version.name_change && event.path == FolderOf(path)) return true;
        break;
    }
  }
  return false;
}

// Some of next's bytes after current: zeros for the rest of its size, or its size not yet there.
std::string Torn(const std::string& current, const std::string& next, std::mt19937& random) {
  // The caller makes sure that next is longer and begins with current, so added is at least 1 and
  // the range below cannot wrap. From 300 to 428 bytes, added is 128 and at most 127 of them
  // arrive; if 50 do, the result is 350 bytes, or 428 with 78 zeros at the end.
  const size_t added = next.size() - current.size();
  std::string torn = current;
  const size_t written = std::uniform_int_distribution<size_t>(0, added - 1)(random);
  torn.append(next, current.size(), written);
  if (std::uniform_int_distribution<int>(0, 1)(random) == 1) torn.append(added - written, '\0');
  return torn;
}

}  // namespace

void Record(const std::string& root) {
  recorded_root = root;
  // The tree as it stands now counts as durable: it is what StateAt falls back on for a path with
  // no kept version.
  initial = Read(root);
  history.clear();
  events.clear();
  recording = true;
}

size_t Stop() {
  std::lock_guard lock(recorder_mutex);
  recording = false;
  stream_fd = -1;
  // The history, the events and the initial tree stay in place for StateAt; the count returned is
  // also the last cut point, the one after every event.
  return events.size();
}

void StreamTo(int fd) {
  std::lock_guard lock(recorder_mutex);
  stream_fd = fd;
}

// Replaces the history and events but not the initial tree, which must still be the one Record
// read before the child began.
size_t LoadStream(const std::string& path) {
  std::lock_guard lock(recorder_mutex);
  const Contents bytes = Snapshot(path);
  std::string_view in = bytes ? std::string_view(*bytes) : std::string_view();
  const auto take = [&](size_t size) {
    if (in.size() < size) throw std::runtime_error("the stream ends in the middle of a record");
    const std::string_view taken = in.substr(0, size);
    in.remove_prefix(size);
    return taken;
  };
  const auto number = [&] {
    uint64_t value = 0;
    // Copied out byte by byte because a number can start at any offset in the stream, aligned or
    // not.
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  };
  history.clear();
  events.clear();
  while (!in.empty()) {
    Event event;
    event.kind = static_cast<Event::Kind>(take(1)[0]);
    event.path = std::string(take(number()));
    event.covers = number();
    if (event.kind == Event::Kind::kChange) {
      Version version{events.size(), std::nullopt, take(1)[0] == 1};
      if (take(1)[0] == 1) version.contents = std::string(take(number()));
      // Has to come before the event is moved into the list, since the move takes its path away.
      history[event.path].push_back(std::move(version));
    }
    events.push_back(std::move(event));
  }
  return events.size();
}

Tree StateAt(size_t point, Model model, std::mt19937& random) {
  Tree state = initial;
  for (const auto& [path, versions] : history) {
    std::vector<const Version*> seen;
    for (const Version& version : versions) {
      if (version.event < point) seen.push_back(&version);
    }
    // Index 0 is the state before the run, kept whatever happens.
    size_t kept = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      // The last durable version wins, and nothing older can be drawn. With four versions seen and
      // the second one synced, kept is 2 and the draw falls on 2, 3 or 4.
      if (Kept(path, *seen[i], point)) kept = i + 1;
    }
    // Each path is drawn on its own, so a later change to one file may be on the disk while an
    // earlier one to another is not.
    const size_t chosen = std::uniform_int_distribution<size_t>(kept, seen.size())(random);
    Contents contents = chosen == 0 ? (initial.count(path) ? initial.at(path) : std::nullopt)
                                    : seen[chosen - 1]->contents;
    // Index chosen is the version after the drawn one, so there must be one. Only a write that
    // adds to the end can be torn here; a rewrite, a shrinking or a name change arrives whole or
    // not at all.
    if (model == Model::kTornLastWrite && chosen < seen.size() && contents &&
        !seen[chosen]->name_change && seen[chosen]->contents &&
        seen[chosen]->contents->size() > contents->size() &&
        seen[chosen]->contents->starts_with(*contents) &&
        std::uniform_int_distribution<int>(0, 1)(random) == 1) {
      contents = Torn(*contents, *seen[chosen]->contents, random);
    }
    state[path] = contents;
  }
  return state;
}

Tree Read(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) tree[entry.path().string()] = Snapshot(entry.path().string());
  }
  return tree;
}

void Write(const std::string& root, const Tree& tree) {
  // Files the tree lacks, or holds as absent, go first; folders left empty stay.
  for (const auto& [path, contents] : Read(root)) {
    auto wanted = tree.find(path);
    if (wanted == tree.end() || !wanted->second) std::filesystem::remove(path);
  }
  for (const auto& [path, contents] : tree) {
    if (!contents) continue;
    std::filesystem::create_directories(FolderOf(path));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents->data(), static_cast<std::streamsize>(contents->size()));
  }
}

}  // namespace power_cut

using power_cut::Changed;
using power_cut::SyncBegins;
using power_cut::Synced;
using power_cut::SyncedAll;

// The C library's own functions, as the linker's --wrap names them.
extern "C" {
ssize_t __real_write(int fd, const void* buffer, size_t size);
int __real_ftruncate64(int fd, int64_t size);
int __real_open64(const char* path, int flags, ...);
int __real_openat64(int dir, const char* path, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_syncfs(int fd);
void __real_sync();

ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
  ssize_t written = __real_write(fd, buffer, size);
  // The file is read back whole, so a write that took only part of its bytes is recorded as it
  // really ended.
  if (written > 0) Changed(power_cut::FdPath(fd), false);
  return written;
}

int __wrap_ftruncate64(int fd, int64_t size) {
  int rc = __real_ftruncate64(fd, size);
  if (rc == 0) Changed(power_cut::FdPath(fd), false);
  return rc;
}

static int ModeOf(int flags, va_list args) {
  // The mode argument is there only when the flags can create a file, and reading it otherwise is
  // undefined. O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so all of them must
  // match.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

// A file created, or emptied at its open.
static void Opened(int fd, bool existed, int flags) {
  if (fd < 0) return;
  if (!existed) {
    Changed(power_cut::FdPath(fd), true);
  } else if ((flags & O_TRUNC) != 0) {
    Changed(power_cut::FdPath(fd), false);
  }
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = ModeOf(flags, args);
  va_end(args);
  // Asked before the open, which may itself create the file and hide that the name is new.
  const bool existed = ::access(path, F_OK) == 0;
  int fd = __real_open64(path, flags, mode);
  if ((flags & (O_CREAT | O_TRUNC)) != 0) Opened(fd, existed, flags);
  return fd;
}

int __wrap_openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = ModeOf(flags, args);
  va_end(args);
  const bool existed = ::faccessat(dir, path, F_OK, 0) == 0;
  int fd = __real_openat64(dir, path, flags, mode);
  if ((flags & (O_CREAT | O_TRUNC)) != 0) Opened(fd, existed, flags);
  return fd;
}

int __wrap_rename(const char* from, const char* to) {
  int rc = __real_rename(from, to);
  if (rc == 0) {
    // One rename gives two events: the target gains the contents, the source becomes absent, and
    // each waits for a sync of its own folder.
    Changed(to, true);
    Changed(from, true);
  }
  return rc;
}

int __wrap_fsync(int fd) {
  const size_t begun = SyncBegins();
  int rc = __real_fsync(fd);
  // A failed sync leaves no event, so no version counts as durable because of it.
  if (rc == 0) Synced(fd, begun);
  return rc;
}

int __wrap_fdatasync(int fd) {
  const size_t begun = SyncBegins();
  int rc = __real_fdatasync(fd);
  if (rc == 0) Synced(fd, begun);
  return rc;
}

int __wrap_syncfs(int fd) {
  const size_t begun = SyncBegins();
  int rc = __real_syncfs(fd);
  if (rc == 0) SyncedAll(begun);
  return rc;
}

void __wrap_sync() {
  const size_t begun = SyncBegins();
  __real_sync();
  SyncedAll(begun);
}
}
