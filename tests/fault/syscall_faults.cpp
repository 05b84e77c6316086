/*
 * Stands between the scan and the C library, so that a test can make a chosen file call fail, cut
 * it short, or act just before it. A test arms a list of plans, runs the scan, then disarms and
 * reads the counters. In between, most wrappers ask Take whether this call is a planned one, and
 * either set errno and fail or go on to the real function. Hooks, lock refusals, remembered file
 * attributes and the close that fails by path are set on their own, and neither Arm nor Disarm
 * resets them.
 */
#include "tests/fault/syscall_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace fault_test {
namespace {

// Calls are counted and failed on whichever thread makes them: the work ahead's too.
std::mutex plan_mutex;
bool armed = false;              // under plan_mutex
std::vector<FaultPlan> planned;  // under plan_mutex
bool applied = false;            // under plan_mutex
// Set by the planned write and used up by the next one, on whichever descriptor that comes.
bool fail_next_write = false;    // the second half of a short write
int others_append_to = -1;       // the descriptor whose file another program appends to meanwhile
bool nothing_written = false;    // every write from now on writes nothing
int nothing_written_count = 0;
// Zero means locks are not refused; any other value is the errno given for each record lock
// request.
int refused_lock_errno = 0;
int refused_flock_errno = 0;
std::atomic<int> flock_count = 0;
std::atomic<int> window_drops = 0;
std::atomic<int> too_many_open_files =
    0;  // opens the system itself refused: no file left  // the work ahead locks on its own threads
std::function<void(int)> before_lock;
std::function<void(Call, int)> before_file_call;
std::mutex cache_mutex;
std::string cached_path_end;               // under cache_mutex
// Empty until the first successful fstat of the chosen file; from then on that whole struct, size
// included, answers for it.
std::optional<struct stat64> cached_stat;  // under cache_mutex
std::string kept_times_path_end;           // under cache_mutex
// The times first found, by inode: a file keeps them even once it has lost its name.
std::map<std::pair<dev_t, ino_t>, struct stat64> kept_times;  // under cache_mutex
std::string failed_close_of;
Fault failed_close_fault = Fault::kIo;
std::function<void()> before_readdir;
std::function<void()> before_window_drop;
std::function<void()> after_window_drop;
std::function<void()> before_sync;
std::array<int, kCallKinds> counts;  // under plan_mutex

// The fault to apply to this call, if it is the planned one.
std::optional<Fault> Take(Call call) {
  std::lock_guard lock(plan_mutex);
  // Calls made while disarmed are not counted, so nth is relative to the last Arm.
  if (!armed) return std::nullopt;
  // Numbers start at 1: a plan for kRead with nth 3 lets two reads through and fails the third,
  // with read and pread64 counted together.
  int nth = ++counts[static_cast<size_t>(call)];
  for (const FaultPlan& plan : planned) {
    if (plan.call == call && plan.nth == nth) {
      applied = true;
      return plan.fault;
    }
  }
  return std::nullopt;
}

// The short write kinds have an errno too, because __wrap_write falls back to it when the buffer
// is too small to be cut.
int ErrnoOf(Fault fault) {
  switch (fault) {
    case Fault::kIo:
      return EIO;
    case Fault::kNoSpace:
    case Fault::kShortWrite:
    case Fault::kFewBytesWritten:
    case Fault::kShortWriteThenOthersAppend:
    case Fault::kNothingWritten:
      return ENOSPC;
    case Fault::kInterrupt:
      return EINTR;
    case Fault::kTooManyOpenFiles:
      return EMFILE;
  }
  return EIO;
}

}  // namespace

const char* CallName(Call call) {
  // Indexed by the value of Call, so the order here must follow the enumerators.
  static constexpr const char* kNames[kCallKinds] = {"open",    "fstat",   "lseek", "read",
                                                     "write",   "close",   "fcntl", "ftruncate",
                                                     "opendir", "readdir", "chdir",
                                                     "sync"};
  return kNames[static_cast<size_t>(call)];
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kIo:
      return "EIO";
    case Fault::kNoSpace:
      return "ENOSPC";
    case Fault::kInterrupt:
      return "EINTR";
    case Fault::kShortWrite:
      return "short write";
    case Fault::kFewBytesWritten:
      return "a few bytes written";
    case Fault::kNothingWritten:
      return "nothing written";
    case Fault::kShortWriteThenOthersAppend:
      return "short write, then another program appends";
    case Fault::kTooManyOpenFiles:
      return "EMFILE";
  }
  return "?";
}

// Arming with an empty list fails nothing but still counts, which shows how many calls of each
// kind a run makes and so which nth values are worth planning. State left by an earlier plan, such
// as a pending failed write, is cleared so that it cannot leak into this run.
void Arm(std::vector<FaultPlan> plans) {
  std::lock_guard lock(plan_mutex);
  counts.fill(0);
  planned = std::move(plans);
  applied = false;
  fail_next_write = false;
  others_append_to = -1;
  nothing_written = false;
  nothing_written_count = 0;
  armed = true;
}

// The counts and the applied flag stay as they are, so they can be read after the run. Clearing
// nothing_written lets later writes reach the file again.
void Disarm() {
  std::lock_guard lock(plan_mutex);
  armed = false;
  nothing_written = false;
}

int NothingWrittenCount() { return nothing_written_count; }

std::array<int, kCallKinds> CallCounts() {
  std::lock_guard lock(plan_mutex);
  return counts;
}

// False after a run means no planned nth was reached; with several plans, one match is enough to
// make it true.
bool FaultApplied() {
  std::lock_guard lock(plan_mutex);
  return applied;
}

void BeforeLock(std::function<void(int fd)> hook) { before_lock = std::move(hook); }

void BeforeFileCall(std::function<void(Call, int)> hook) { before_file_call = std::move(hook); }

// Forgets the struct held for the former path, so the next fstat of a matching file is real and
// becomes the new answer. This has no effect while KeepTimesOf has a path set, since
// __wrap_fstat64 looks at that first.
void CacheAttributesOf(std::string path_end) {
  std::lock_guard lock(cache_mutex);
  cached_path_end = std::move(path_end);
  cached_stat.reset();
}

// A running total that nothing here resets, so a test compares it before and after. Failures
// injected by a plan are not in it, as they return before CountedOpen.
int TooManyOpenFilesCount() { return too_many_open_files; }

// Only the modification and change times are held; size and the other fields stay current.
void KeepTimesOf(std::string path_end) {
  std::lock_guard lock(cache_mutex);
  kept_times_path_end = std::move(path_end);
  kept_times.clear();
}

void RefuseLocks(int err) { RefuseLocks(err, err); }

// The two kinds are refused separately: with an errno for record locks and 0 for flock, a test can
// see through FlockCount whether flock was tried instead. Passing 0 for both lifts the refusal.
void RefuseLocks(int record_err, int flock_err) {
  refused_lock_errno = record_err;
  refused_flock_errno = flock_err;
  flock_count = 0;
}

int FlockCount() { return flock_count; }

// Reads and zeroes in one atomic step, so a drop on another thread is counted either in this
// result or in the next.
int TakeWindowDrops() { return window_drops.exchange(0); }

void BeforeReaddir(std::function<void()> hook) { before_readdir = std::move(hook); }

void BeforeWindowDrop(std::function<void()> hook) { before_window_drop = std::move(hook); }

void AfterWindowDrop(std::function<void()> hook) { after_window_drop = std::move(hook); }

void BeforeSync(std::function<void()> hook) { before_sync = std::move(hook); }

// Works whether or not a plan is armed, and for each close of a matching descriptor, not just one.
// It does not set the applied flag.
void FailCloseOf(std::string path_end, Fault fault) {
  failed_close_of = std::move(path_end);
  failed_close_fault = fault;
}

// Whether fd is open on a file whose path ends in path_end.
bool OpenOn(int fd, std::string_view path_end) {
  // Every string ends with an empty one, so without this check an unset path would match all
  // descriptors.
  if (path_end.empty()) return false;
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating null, so the view below is built from the returned size.
  ssize_t size = ::readlink(link.c_str(), target, sizeof target);
  return size > 0 && std::string_view(target, static_cast<size_t>(size)).ends_with(path_end);
}

// Counts an open the system refused for want of descriptors; passes its result on, errno kept.
int CountedOpen(int result) {
  // EMFILE is the limit of the process and ENFILE that of the whole system.
  if (result < 0 && (errno == EMFILE || errno == ENFILE)) ++too_many_open_files;
  return result;
}

// Whether fd is open on the file whose close is to fail.
bool CloseFails(int fd) { return OpenOn(fd, failed_close_of); }

}  // namespace fault_test

using fault_test::Call;
using fault_test::Fault;
using fault_test::Take;

// The C library's own functions, as the linker's --wrap names them. Buffers are passed through
// untouched, so their types do not matter here.
extern "C" {
// The linker binds each __real_ name to the original function. A call through one is neither
// counted nor failed, which is why the wrappers use these for their own work.
int __real_open64(const char* path, int flags, ...);
int __real_openat64(int dir, const char* path, int flags, ...);
int __real_fstat64(int fd, void* st);
int64_t __real_lseek64(int fd, int64_t offset, int whence);
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_pread64(int fd, void* buffer, size_t size, int64_t offset);
ssize_t __real_write(int fd, const void* buffer, size_t size);
int __real_close(int fd);
int __real_fcntl64(int fd, int command, ...);
int __real_flock(int fd, int operation);
int __real_ftruncate64(int fd, int64_t size);
DIR* __real_opendir(const char* path);
void* __real_readdir64(DIR* dir);
int __real_chdir(const char* path);

// The mode is there only when the call may create the file.
int ModeOf(int flags, va_list args) {
  // O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so the whole mask is compared.
  // Reading an argument the caller did not pass would be undefined.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = ModeOf(flags, args);
  va_end(args);
  // The comma expression sets errno first and then yields -1, as a failed system call would. The
  // file is neither opened nor created.
  if (auto fault = Take(Call::kOpen)) return errno = fault_test::ErrnoOf(*fault), -1;
  return fault_test::CountedOpen(__real_open64(path, flags, mode));
}

int __wrap_openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int mode = ModeOf(flags, args);
  va_end(args);
  if (auto fault = Take(Call::kOpen)) return errno = fault_test::ErrnoOf(*fault), -1;
  return fault_test::CountedOpen(__real_openat64(dir, path, flags, mode));
}

int __wrap_fstat64(int fd, void* st) {
  // The hook runs before Take, so it sees calls that are about to fail too, and before cache_mutex
  // is taken, so it may itself call CacheAttributesOf or KeepTimesOf.
  if (fault_test::before_file_call) fault_test::before_file_call(Call::kFstat, fd);
  if (auto fault = Take(Call::kFstat)) return errno = fault_test::ErrnoOf(*fault), -1;
  std::lock_guard lock(fault_test::cache_mutex);
  if (!fault_test::kept_times_path_end.empty()) {
    struct stat64 found;
    if (__real_fstat64(fd, &found) != 0) return -1;
    const std::pair<dev_t, ino_t> inode{found.st_dev, found.st_ino};
    // The inode is looked up before the path: once a file is unlinked, its /proc link ends in "
    // (deleted)" and would no longer match.
    auto kept = fault_test::kept_times.find(inode);
    if (kept != fault_test::kept_times.end()) {
      found.st_ctim = kept->second.st_ctim;
      found.st_mtim = kept->second.st_mtim;
    } else if (fault_test::OpenOn(fd, fault_test::kept_times_path_end)) {
      // The first fstat returns the true times and records them; later ones get these back even if
      // the file has been written to since.
      fault_test::kept_times.emplace(inode, found);
    }
    std::memcpy(st, &found, sizeof found);
    return 0;
  }
  if (!fault_test::OpenOn(fd, fault_test::cached_path_end)) return __real_fstat64(fd, st);
  if (!fault_test::cached_stat) {
    struct stat64 found;
    if (__real_fstat64(fd, &found) != 0) return -1;
    fault_test::cached_stat = found;
  }
  std::memcpy(st, &*fault_test::cached_stat, sizeof(struct stat64));
  return 0;
}

int64_t __wrap_lseek64(int fd, int64_t offset, int whence) {
  if (fault_test::before_file_call) fault_test::before_file_call(Call::kLseek, fd);
  if (auto fault = Take(Call::kLseek)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_lseek64(fd, offset, whence);
}

ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  if (fault_test::before_file_call) fault_test::before_file_call(Call::kRead, fd);
  if (auto fault = Take(Call::kRead)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_read(fd, buffer, size);
}

// A read at an offset is a read.
ssize_t __wrap_pread64(int fd, void* buffer, size_t size, int64_t offset) {
  if (fault_test::before_file_call) fault_test::before_file_call(Call::kRead, fd);
  if (auto fault = Take(Call::kRead)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_pread64(fd, buffer, size, offset);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
  // Checked before Take, so these writes do not add to the write count. The planned call made the
  // total 1, so writes up to the 1000th return 0 and the 1001st fails with EIO, which gives a
  // caller that retries forever a way out.
  if (fault_test::nothing_written) {
    if (++fault_test::nothing_written_count > 1000) return errno = EIO, -1;
    return 0;
  }
  if (fault_test::fail_next_write) {
    fault_test::fail_next_write = false;
    if (fault_test::others_append_to >= 0) {
      // Another program's own open of the file, so the scan's offset is left as it was.
      const std::string path = "/proc/self/fd/" + std::to_string(fault_test::others_append_to);
      // Cleared before the append, so the other program writes only once.
      fault_test::others_append_to = -1;
      int other = __real_open64(path.c_str(), O_WRONLY | O_APPEND);
      if (other >= 0) {
        __real_write(other, fault_test::kOthersBytes.data(), fault_test::kOthersBytes.size());
        __real_close(other);
      }
    }
    // Set last, since the open, write and close above may change errno.
    return errno = ENOSPC, -1;
  }
  if (auto fault = Take(Call::kWrite)) {
    if (*fault == Fault::kNothingWritten) {
      fault_test::nothing_written = true;
      ++fault_test::nothing_written_count;
      return 0;
    }
    // Of 10 bytes, 5 are written and the next write fails with ENOSPC. A single byte has no half,
    // so that write fails at once through the last return of this block.
    if ((*fault == Fault::kShortWrite || *fault == Fault::kShortWriteThenOthersAppend) &&
        size > 1) {
      fault_test::fail_next_write = true;
      if (*fault == Fault::kShortWriteThenOthersAppend) fault_test::others_append_to = fd;
      return __real_write(fd, buffer, size / 2);
    }
    if (*fault == Fault::kFewBytesWritten && size > fault_test::kFewBytes) {
      fault_test::fail_next_write = true;
      return __real_write(fd, buffer, fault_test::kFewBytes);
    }
    return errno = fault_test::ErrnoOf(*fault), -1;
  }
  return __real_write(fd, buffer, size);
}

int __wrap_close(int fd) {
  // A failed close still releases the descriptor, as Linux does.
  auto fault = Take(Call::kClose);
  // Must come before the real close, after which the descriptor has no /proc link to read. Take
  // has already run, so the call is counted either way, and the failure chosen by path replaces a
  // planned one.
  if (fault_test::CloseFails(fd)) fault = fault_test::failed_close_fault;
  int rc = __real_close(fd);
  // errno is set after the real close, which could otherwise overwrite it.
  if (fault) return errno = fault_test::ErrnoOf(*fault), -1;
  return rc;
}

int __wrap_fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);  // every command the scan uses takes one, or ignores it
  va_end(args);
  // Other commands pass straight through, uncounted. A lock refused through RefuseLocks returns
  // before Take, so it is not counted either.
  if (command == F_OFD_SETLK || command == F_SETLK || command == F_OFD_SETLKW ||
      command == F_SETLKW) {
    if (fault_test::before_lock) fault_test::before_lock(fd);
    if (fault_test::refused_lock_errno != 0) return errno = fault_test::refused_lock_errno, -1;
    if (auto fault = Take(Call::kLock)) return errno = fault_test::ErrnoOf(*fault), -1;
  }
  return __real_fcntl64(fd, command, argument);
}

int __wrap_flock(int fd, int operation) {
  // Counted before the refusal, so FlockCount includes attempts that were turned down. No plan
  // applies to flock.
  ++fault_test::flock_count;
  if (fault_test::refused_flock_errno != 0) return errno = fault_test::refused_flock_errno, -1;
  return __real_flock(fd, operation);
}

// A member function takes its object as its first argument.
void __real__ZN4scan9Lookahead7DropAllEv(void* lookahead);
// The symbol is the mangled name of scan::Lookahead::DropAll(). Renaming the method or changing
// its parameters changes the symbol, and this wrapper must then follow.
void __wrap__ZN4scan9Lookahead7DropAllEv(void* lookahead) {
  ++fault_test::window_drops;
  if (fault_test::before_window_drop) fault_test::before_window_drop();
  __real__ZN4scan9Lookahead7DropAllEv(lookahead);
  if (fault_test::after_window_drop) fault_test::after_window_drop();
}

int __wrap_ftruncate64(int fd, int64_t size) {
  if (auto fault = Take(Call::kFtruncate)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_ftruncate64(fd, size);
}

DIR* __wrap_opendir(const char* path) {
  // A null result alone would do for the caller to see failure, but errno tells it which one.
  if (auto fault = Take(Call::kOpendir)) return errno = fault_test::ErrnoOf(*fault), nullptr;
  DIR* dir = __real_opendir(path);
  // CountedOpen takes an int result, so the pointer is turned into 0 or -1; errno is still the one
  // opendir left.
  fault_test::CountedOpen(dir != nullptr ? 0 : -1);
  return dir;
}

void* __wrap_readdir64(DIR* dir) {
  if (fault_test::before_readdir) fault_test::before_readdir();
  // readdir also returns null at the end of the directory, so only errno tells this failure from a
  // complete listing.
  if (auto fault = Take(Call::kReaddir)) return errno = fault_test::ErrnoOf(*fault), nullptr;
  return __real_readdir64(dir);
}

int __wrap_chdir(const char* path) {
  // The working directory stays as it was when the fault applies.
  if (auto fault = Take(Call::kChdir)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_chdir(path);
}

int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_syncfs(int fd);

// A sync that fails did nothing here: what it covered may or may not be on the disk, and the scan
// must take it as lost.
int __wrap_fdatasync(int fd) {
  // The hook runs even when the sync then fails. The three sync wrappers share one count, so nth
  // runs across fdatasync, fsync and syncfs together.
  if (fault_test::before_sync) fault_test::before_sync();
  if (auto fault = Take(Call::kSync)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_fdatasync(fd);
}

int __wrap_fsync(int fd) {
  if (fault_test::before_sync) fault_test::before_sync();
  if (auto fault = Take(Call::kSync)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_fsync(fd);
}

int __wrap_syncfs(int fd) {
  if (fault_test::before_sync) fault_test::before_sync();
  if (auto fault = Take(Call::kSync)) return errno = fault_test::ErrnoOf(*fault), -1;
  return __real_syncfs(fd);
}
}
