// The file layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "scan/system/file_system.h"
#include "scan/system/io_status.h"
#include "scan/system/user_home.h"

namespace scan {
namespace {

void FailWithErrno() { SetIoFailureFromErrno(errno); }

// Descriptors are ints; the header's handle type is wide enough for a Win32 handle too.
int Fd(FileHandle handle) { return static_cast<int>(handle); }

constexpr int kAccessDenied = 5;

// A move before the first byte is the negative-seek failure of systems that name it.
constexpr int kNegativeSeek = 131;

// On kernels before 3.15, which have no record locks owned by the open file: flock's, owned by the
// open file as well. Returns 0 when held, or the system's error.
int FlockWhole(int fd, short type) {
  const int operation = (type == F_WRLCK ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    return errno;  // EWOULDBLOCK, the same as EAGAIN here: another holder
  }
  return 0;
}

// Record locks on the open file, not flock: NFS and SMB clients forward record locks to the
// server, so a run on another machine sees them. Owned by the open file, like flock, so a second
// open of the same file in this process (a hard link) is refused as well. Returns 0 when held, or
// the system's error. A shared lock (F_RDLCK) is refused only by a writer's.
int LockWhole(int fd, short type = F_WRLCK) {
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    if (errno == EINTR) continue;
    // A kernel that does not know the command: many NAS boxes still run one.
    if (errno == EINVAL) return FlockWhole(fd, type);
    // Another holder is the sharing violation of systems with share modes.
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

// Whether another holder has a lock that would refuse a writer's, asked without taking one: a
// look that only reads lets readers in, yet says what a run would meet. Kernels without
// open-file record locks cannot be asked; there nothing is seen.
int OthersLockWhole(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &whole) != 0) return 0;
  return whole.l_type == F_UNLCK ? 0 : EAGAIN;
}

// Lets go of a record lock this open file holds.
void UnlockWhole(int fd) {
  struct flock whole = {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLK, &whole) != 0 && errno == EINTR) {
  }
}

// A file system with no locks at all (NFS without its lock service, some FUSE clients) refuses
// every lock: the run goes on unlocked there, as a plain run would, rather than take each file
// for held by another program. Only these answers of the lock tried last mean that.
bool NoLocksHere(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

int64_t ChangedAt(const struct stat& st) {
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::atomic<uint64_t> sync_count{0};

// fdatasync: the size is part of what it puts on the disk, the times are not.
int SyncData(int fd) {
  ++sync_count;
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The folder holding path, so that a file created or renamed there outlives a power cut.
int SyncFolderOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  ++sync_count;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems have nothing to sync for a folder.
    if (errno != EINVAL) err = errno;
    break;
  }
  ::close(fd);
  return err;
}

// The sync's I/O code, 0 when it went through.
int SyncCode(FileHandle file) {
  const int err = SyncData(Fd(file));
  return err == 0 ? 0 : IoCodeFromErrno(err);
}

bool WriteWhole(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      err = written == 0 ? ENOSPC : errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

const std::string_view kPathSeparator = "/";

std::string DefaultJournalPath() {
  // The user database, not $HOME: a program started through sudo keeps the caller's $HOME.
  std::optional<std::string> home = UserHome();
  if (!home) return {};
  if (home->back() != '/') *home += '/';
  return *home + std::string(kJournalFileName);
}

void SetCurrentDir(const std::string& path) {
  if (::chdir(path.c_str()) != 0) FailWithErrno();
}

std::optional<FileId> DirectoryId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

DirectoryEnumeration::DirectoryEnumeration(const std::string& dir)
    : path_(dir), dir_(::opendir(dir.c_str())) {}

DirectoryEnumeration::~DirectoryEnumeration() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

std::optional<FileId> DirectoryEnumeration::Id() const {
  struct stat st;
  if (dir_ == nullptr || ::fstat(::dirfd(static_cast<DIR*>(dir_)), &st) != 0) return std::nullopt;
  return IdOf(st);
}

bool DirectoryEnumeration::NextUnclassified(DirEntry& entry) {
  if (dir_ == nullptr) return false;
  const struct dirent* found = ::readdir(static_cast<DIR*>(dir_));
  if (found == nullptr) return false;
  entry.name = found->d_name;
  entry.is_directory = found->d_type == DT_DIR;
  entry.is_regular_file = found->d_type == DT_REG;
  // A link is followed, and an unknown type looked up, by Classify.
  entry.type_known = found->d_type != DT_UNKNOWN && found->d_type != DT_LNK;
  return true;
}

void DirectoryEnumeration::Classify(DirEntry& entry) const {
  entry.is_directory = false;
  entry.is_regular_file = false;
  entry.type_known = true;
  if (dir_ == nullptr) return;
  const int dir = ::dirfd(static_cast<DIR*>(dir_));
  const std::string name(entry.name);
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISLNK(st.st_mode)) {
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.is_regular_file = S_ISREG(st.st_mode);
    return;
  }
  // Follow the link: a link to a directory is walked like one. A broken link is a file.
  entry.is_directory = ::fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

BinaryFile::~BinaryFile() {
  if (handle_ != kNoFile) ::close(Fd(handle_));
}

OpenResult BinaryFile::Open(const DirectoryEnumeration& folder, std::string_view name,
                            Access access) {
  if (handle_ != kNoFile) ::close(Fd(handle_));
  handle_ = kNoFile;
  if (folder.dir_ == nullptr) {
    SetIoFailure(kFileNotOpen);
    return OpenResult::kFailed;
  }
  // Relative to the listed directory and without following a link, so neither a link swapped in
  // for the file nor one swapped in for a folder above it is ever followed. O_APPEND: a tag lands
  // after the true last byte even if another program appends meanwhile. O_NONBLOCK: a FIFO swapped
  // in after the listing does not hang the run.
  const std::string file(name);
  const int dir = ::dirfd(static_cast<DIR*>(folder.dir_));
  access_ = access;
  int fd = -1;
  if (access == Access::kWrite) {
    fd = ::openat(dir, file.c_str(),
                  O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } else {
    // A look leaves even the access time as it was, where the file's owner or root looks.
    constexpr int kRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = ::openat(dir, file.c_str(), kRead | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::openat(dir, file.c_str(), kRead);
  }
  if (fd < 0) {
    // A link; a socket or a lone FIFO.
    if (errno == ELOOP || errno == ENXIO) return OpenResult::kNotAFile;
    FailWithErrno();
    return OpenResult::kFailed;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    FailWithErrno();
    ::close(fd);
    return OpenResult::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return OpenResult::kNotAFile;
  }
  id_ = IdOf(st);
  changed_at_ = ChangedAt(st);
  opened_size_ = st.st_size;
  // Root may write anything: a file nobody may write is read-only for root as well.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    SetIoFailure(kAccessDenied);
    return OpenResult::kFailed;
  }
  // Where opening for writing would be refused (another owner's file, a read-only mount), a look
  // fails the same way.
  if (access == Access::kRead && ::faccessat(dir, file.c_str(), W_OK, AT_EACCESS) != 0) {
    FailWithErrno();
    ::close(fd);
    return OpenResult::kFailed;
  }
  handle_ = fd;
  return OpenResult::kOpened;
}

int BinaryFile::StateOf(FileHandle file, State& state) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return IoCodeFromErrno(errno);
  state = State{st.st_size, st.st_nlink, ChangedAt(st)};
  return 0;
}

bool BinaryFile::Lock() {
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return false;
  }
  int err = LockWhole(Fd(handle_), access_ == Access::kWrite ? F_WRLCK : F_RDLCK);
  if (err == 0 && access_ == Access::kRead && (err = OthersLockWhole(Fd(handle_))) != 0) {
    // Refused, it holds nothing, as a writer's refused lock holds nothing: else a look at this
    // file under another name would find it held by this very look.
    UnlockWhole(Fd(handle_));
  }
  if (err == 0) return true;
  if (!NoLocksHere(err)) SetIoFailureFromErrno(err);
  return false;
}

int64_t BinaryFile::Size() {
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return -1;
  }
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) {
    FailWithErrno();
    return -1;
  }
  return st.st_size;
}

void BinaryFile::Seek(int64_t position) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (::lseek(Fd(handle_), position, SEEK_SET) < 0) {
    if (errno == EINVAL && position < 0) return SetIoFailure(kNegativeSeek);
    FailWithErrno();
  }
}

int64_t BinaryFile::SeekFromEnd(int64_t back) {
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return -1;
  }
  // One call for the size and the move: the end is read where the move is made.
  const off_t at = ::lseek(Fd(handle_), -back, SEEK_END);
  if (at < 0) {
    if (errno == EINVAL) {
      SetIoFailure(kNegativeSeek);
    } else {
      FailWithErrno();
    }
    return -1;
  }
  return at + back;
}

void BinaryFile::Read(char* buffer, size_t size) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  while (size > 0) {
    ssize_t got = ::read(Fd(handle_), buffer, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    if (got == 0) return SetIoFailure(kReadBeyondEnd);
    buffer += got;
    size -= static_cast<size_t>(got);
  }
}

int64_t BinaryFile::ReadAtOut(FileHandle file, char* buffer, size_t size, int64_t offset) {
  ssize_t got;
  do {
    got = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

void BinaryFile::Truncate(int64_t size) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  opened_size_ = -1;
  while (::ftruncate(Fd(handle_), size) != 0) {
    if (errno != EINTR) return FailWithErrno();
  }
  // The run's own change: what another program does after it is what Unchanged looks for.
  struct stat st;
  if (::fstat(Fd(handle_), &st) != 0) return FailWithErrno();
  changed_at_ = ChangedAt(st);
}

void BinaryFile::Append(std::string_view bytes) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  // Where this call's bytes lie, [start, end), known once a write has stopped short; a whole write
  // needs no bookkeeping.
  off_t start = -1;
  off_t end = -1;
  bool contiguous = true;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(Fd(handle_), bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(written);
    if (done == bytes.size() && start < 0) return;
    // With O_APPEND the offset ends where this write's bytes end.
    off_t now = ::lseek(Fd(handle_), 0, SEEK_CUR);
    if (now < 0) {
      contiguous = false;
    } else if (start < 0) {
      start = now - written;
    } else if (now - written != end) {
      contiguous = false;  // another program appended between our writes
    }
    end = now;
  }
  if (done == bytes.size()) return;

  int err = errno;
  if (done > 0 && contiguous && start >= 0) {
    // Only when our bytes are still the last ones: cutting would otherwise take another's too.
    struct stat st;
    if (::fstat(Fd(handle_), &st) == 0 && st.st_size == end) {
      while (::ftruncate(Fd(handle_), start) != 0 && errno == EINTR) {
      }
    }
  }
  SetIoFailureFromErrno(err);
}

// Starting each file's writeback here (sync_file_range) was measured to cost the walk more than it
// hides: the end's syncfs writes it all at once.
void BinaryFile::WriteOutData() {}

void BinaryFile::Close() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  int rc = ::close(Fd(handle_));
  handle_ = kNoFile;
  if (rc != 0) FailWithErrno();
}

TextFile::~TextFile() {
  if (handle_ != kNoFile) ::close(Fd(handle_));
}

void TextFile::Take(const std::string& path) {
  if (handle_ != kNoFile) ::close(Fd(handle_));
  handle_ = kNoFile;
  used_ = 0;
  failed_code_ = 0;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO with no reader, or a socket: not a file to keep a journal in.
    if (errno == ENXIO) return SetIoFailure(kAccessDenied);
    return FailWithErrno();
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    FailWithErrno();
    ::close(fd);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return SetIoFailure(kAccessDenied);
  }
  // Emptied only once the lock is ours, so a file another program holds is left as it is.
  if (int err = LockWhole(fd); err != 0 && !NoLocksHere(err)) {
    SetIoFailureFromErrno(err);
    ::close(fd);
    return;
  }
  handle_ = fd;
}

void TextFile::Empty() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  while (::ftruncate(Fd(handle_), 0) != 0) {
    if (errno == EINTR) continue;
    FailWithErrno();
    ::close(Fd(handle_));
    handle_ = kNoFile;
    return;
  }
}

int TextFile::SyncOut(FileHandle file) { return SyncCode(file); }

int TextFile::CloseOut(FileHandle file) {
  return ::close(Fd(file)) == 0 ? 0 : IoCodeFromErrno(errno);
}

int TextFile::SizeOut(FileHandle file, uint64_t& size) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return IoCodeFromErrno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int TextFile::CutOut(FileHandle file, uint64_t size) {
  while (::ftruncate(Fd(file), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return IoCodeFromErrno(errno);
  }
  return 0;
}

int TextFile::WriteOut(FileHandle file, const char* bytes, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t written = ::write(Fd(file), bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return IoCodeFromErrno(errno);
    if (written == 0) return IoCodeFromErrno(ENOSPC);
    done += static_cast<size_t>(written);
  }
  return 0;
}

RecordFile::~RecordFile() {
  if (handle_ != kNoFile) ::close(Fd(handle_));
}

void RecordFile::Replace(const std::string& path, std::string_view contents, bool durable) {
  if (handle_ != kNoFile) ::close(Fd(handle_));
  handle_ = kNoFile;
  failed_code_ = 0;
  // Written whole and synced under another name first, then renamed over the old one: a cut
  // leaves one of the two whole, never a mix or an empty file.
  const std::string fresh = path + ".new";
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return FailWithErrno();
  int err = 0;
  if (!WriteWhole(fd, contents, err) || (durable && (err = SyncData(fd)) != 0) ||
      (::rename(fresh.c_str(), path.c_str()) != 0 && (err = errno) != 0) ||
      (durable && (err = SyncFolderOf(path)) != 0)) {
    ::close(fd);
    ::unlink(fresh.c_str());
    return SetIoFailureFromErrno(err);
  }
  handle_ = fd;
}

void RecordFile::Append(std::string_view bytes) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (failed_code_ != 0) return SetIoFailure(failed_code_);
  int err = 0;
  if (!WriteWhole(Fd(handle_), bytes, err)) {
    failed_code_ = IoCodeFromErrno(err);
    SetIoFailure(failed_code_);
  }
}

int RecordFile::SyncBeside() const { return handle_ == kNoFile ? kFileNotOpen : SyncCode(handle_); }

void RecordFile::Close() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  int rc = ::close(Fd(handle_));
  handle_ = kNoFile;
  if (rc != 0) FailWithErrno();
}

bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[64 * 1024];
  while (ok) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    ok = got >= 0;
    if (got <= 0 || !take(std::string_view(buffer, static_cast<size_t>(got)))) break;
  }
  ::close(fd);
  return ok;
}

FileSystemSync::~FileSystemSync() {
  for (const System& system : systems_) {
    if (system.handle != kNoFile) ::close(Fd(system.handle));
  }
}

void FileSystemSync::Note(const DirectoryEnumeration& folder, const BinaryFile& file) {
  const uint64_t device = file.Id().device;
  for (const System& system : systems_) {
    if (system.device == device) return;
  }
  FileHandle handle = kNoFile;
  if (folder.dir_ != nullptr) {
    const int fd =
        ::openat(::dirfd(static_cast<DIR*>(folder.dir_)), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) handle = fd;
  }
  systems_.push_back(System{device, handle});
}

bool FileSystemSync::SyncAll() {
  if (int code = Sync(Noted()); code != 0) SetIoFailure(code);
  return true;
}

bool FileSystemSync::CanPutTagsOnDisk() { return true; }

std::vector<FileHandle> FileSystemSync::Noted() const {
  std::vector<FileHandle> handles;
  for (const System& system : systems_) handles.push_back(system.handle);
  return handles;
}

int FileSystemSync::Sync(const std::vector<FileHandle>& systems) {
  bool whole_system = false;
  for (FileHandle handle : systems) {
    if (handle == kNoFile) {
      whole_system = true;
      continue;
    }
    ++sync_count;
    if (::syncfs(Fd(handle)) != 0) {
      // Kernels before 2.6.39 have no syncfs: the whole system's sync does it there.
      if (errno == ENOSYS) {
        whole_system = true;
        continue;
      }
      return IoCodeFromErrno(errno);
    }
  }
  if (whole_system) {
    ++sync_count;
    ::sync();
  }
  return 0;
}

uint64_t SyncCount() { return sync_count; }

size_t OpenFilesAllowed() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace scan
