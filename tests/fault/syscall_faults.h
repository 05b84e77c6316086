#pragma once

// Makes one system call of the scan's file layer fail on purpose. The test program is linked with
// the linker's --wrap for each call named here, so the scan's calls pass through this switch on
// their way to the C library; when it is not armed they go straight through.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fault_test {

enum class Call {
  kOpen,
  kFstat,
  kLseek,
  kRead,
  kWrite,
  kClose,
  kLock,  // fcntl's lock commands; its other commands go straight through
  kFtruncate,
  kOpendir,
  kReaddir,
  kChdir,
  kSync,  // fdatasync, fsync and syncfs: the record's, the journal's, the folders', the tags'
};
inline constexpr size_t kCallKinds = 12;

const char* CallName(Call call);

enum class Fault {
  kIo,              // EIO
  kNoSpace,         // ENOSPC
  kInterrupt,       // EINTR: the call did nothing and may be tried again
  kShortWrite,      // a write that stops half-way, then the next one fails with ENOSPC
  kFewBytesWritten,  // the same, stopping after kFewBytes bytes
  kNothingWritten,  // this write and every later one writes nothing and reports no error
  // A short write, after which another program appends kOthersBytes to the same file just
  // before the next write fails with ENOSPC.
  kShortWriteThenOthersAppend,
  kTooManyOpenFiles,  // EMFILE: the process's open-file limit reached
};

inline constexpr std::string_view kOthersBytes = "another program's record";
// Too few for a run to tell them from the audio's own bytes by their look alone.
inline constexpr size_t kFewBytes = 5;

const char* FaultName(Fault fault);

struct FaultPlan {
  Call call;
  int nth;  // 1 for the first such call after arming
  Fault fault;
};

/// Counts the calls from now on and fails those the plans name.
void Arm(std::vector<FaultPlan> plans);
/// Lets every call through again.
void Disarm();
/// How many calls of each kind were made while armed.
std::array<int, kCallKinds> CallCounts();
/// Whether a planned fault was applied.
bool FaultApplied();

/// How many writes wrote nothing since arming; past a thousand in a row they fail with EIO, so
/// that a writer that would try for ever ends.
int NothingWrittenCount();

/// From now on hook is called with the descriptor before each lock the scan asks for, armed or
/// not, as if another program acted just then; none lets locks through untouched again.
void BeforeLock(std::function<void(int fd)> hook);

/// From now on hook is called with the call and the descriptor before each fstat, lseek and read
/// the scan makes, on whichever thread makes it, as if another program acted just then; none lets
/// them through untouched again.
void BeforeFileCall(std::function<void(Call call, int fd)> hook);

/// From now on fstat answers for the file whose path ends in path_end with what the first fstat
/// of it found, as a network file system's attribute cache may (sshfs keeps sizes up to a second);
/// an empty path_end ends that.
void CacheAttributesOf(std::string path_end);

/// From now on fstat answers for the file whose path ends in path_end with the change and write
/// times its first fstat found, whatever befalls it, as a file system with coarse times or cached
/// attributes may: its size and link count stay true. An empty path_end ends that.
void KeepTimesOf(std::string path_end);

/// How many opens the system itself refused so far for want of a descriptor (EMFILE, ENFILE),
/// armed or not; the faults planted are not counted.
int TooManyOpenFilesCount();

/// From now on every lock is refused with err, as on a file system without locks; 0 lets locks
/// through again. Independent of arming.
void RefuseLocks(int err);
/// The same, told apart: record locks (fcntl) refused with record_err, flock's with flock_err.
void RefuseLocks(int record_err, int flock_err);
/// How many flock calls were made since the last RefuseLocks.
int FlockCount();

/// How many times a run gave up its window of looks ahead since the last call.
int TakeWindowDrops();

/// From now on hook is called before each readdir, and before (or after) each giving up of the
/// window of looks ahead; none lets them through untouched again. Called on whichever thread makes
/// the call.
void BeforeReaddir(std::function<void()> hook);
void BeforeWindowDrop(std::function<void()> hook);
void AfterWindowDrop(std::function<void()> hook);

/// From now on hook is called before each sync (fdatasync, fsync, syncfs), on whichever thread
/// makes it, as if the disk took long just then; none lets them through untouched again.
void BeforeSync(std::function<void()> hook);
/// The close of the file whose path ends in path_end fails with fault from now on (its descriptor
/// is released all the same); an empty path_end ends that.
void FailCloseOf(std::string path_end, Fault fault);

}  // namespace fault_test
