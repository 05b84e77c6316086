// The file layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scan/file_system.h"
#include "scan/io_status.h"

namespace scan {
namespace {

void FailWithErrno() { SetIoFailureFromErrno(errno); }

// Writes all of data, going on after partial writes; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Another holder of the lock is the sharing violation of systems with share modes.
bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

void SetCurrentDir(const std::string& path) {
  if (::chdir(path.c_str()) != 0) FailWithErrno();
}

std::optional<FileId> DirectoryId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

DirectoryEnumeration::DirectoryEnumeration(const std::string& dir) : dir_(::opendir(dir.c_str())) {}

DirectoryEnumeration::~DirectoryEnumeration() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

bool DirectoryEnumeration::Next(DirEntry& entry) {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  const struct dirent* found = ::readdir(dir);
  if (found == nullptr) return false;
  entry.name = found->d_name;
  switch (found->d_type) {
    case DT_DIR:
      entry.is_directory = true;
      break;
    case DT_UNKNOWN:
    case DT_LNK: {
      // Follow the link: a link to a directory is walked like one. A broken link is a file.
      struct stat st;
      entry.is_directory =
          ::fstatat(::dirfd(dir), found->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
      break;
    }
    default:
      entry.is_directory = false;
  }
  return true;
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

void BinaryFile::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) FailWithErrno();
}

int64_t BinaryFile::Size() {
  if (fd_ < 0) {
    SetIoFailure(kFileNotOpen);
    return -1;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    FailWithErrno();
    return -1;
  }
  return st.st_size;
}

void BinaryFile::Seek(int64_t position) {
  if (fd_ < 0) return SetIoFailure(kFileNotOpen);
  if (::lseek(fd_, position, SEEK_SET) < 0) {
    // A move before the first byte is the negative-seek failure of systems that name it.
    constexpr int kNegativeSeek = 131;
    if (errno == EINVAL && position < 0) return SetIoFailure(kNegativeSeek);
    FailWithErrno();
  }
}

void BinaryFile::Read(char* buffer, size_t size) {
  if (fd_ < 0) return SetIoFailure(kFileNotOpen);
  while (size > 0) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    if (got == 0) return SetIoFailure(kReadBeyondEnd);
    buffer += got;
    size -= static_cast<size_t>(got);
  }
}

void BinaryFile::Close() {
  if (fd_ < 0) return SetIoFailure(kFileNotOpen);
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) FailWithErrno();
}

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TextFile::Rewrite(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  used_ = 0;
  restore_path_.clear();
  // Emptied only once the lock is ours, so a file another program holds is left as it is.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return FailWithErrno();
  struct stat st;
  if (!LockExclusive(fd_) || ::fstat(fd_, &st) != 0 ||
      (S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0)) {
    FailWithErrno();
    ::close(fd_);
    fd_ = -1;
  }
}

void TextFile::Append(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  used_ = 0;
  restore_path_.clear();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return FailWithErrno();
  // Strictly after the last byte, whatever the last block holds.
  off_t end = -1;
  if (!LockExclusive(fd_) || (end = ::lseek(fd_, 0, SEEK_END)) < 0) {
    FailWithErrno();
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_at_open_ = end;
  restore_path_ = path;
}

void TextFile::Write(std::string_view text) {
  if (fd_ < 0) {
    SetIoFailure(kFileNotOpenForOutput);
  } else {
    while (!text.empty()) {
      size_t part = std::min(text.size(), kBufferSize - used_);
      std::memcpy(buffer_.data() + used_, text.data(), part);
      used_ += part;
      text.remove_prefix(part);
      if (used_ == kBufferSize) Flush();
    }
  }
  FlushStep();
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void TextFile::Close() {
  if (fd_ < 0) return SetIoFailure(kFileNotOpen);
  bool written = Flush();
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) FailWithErrno();
  if (written && rc == 0) restore_path_.clear();
}

void TextFile::RestoreAndClose() {
  used_ = 0;
  if (restore_path_.empty()) {
    if (fd_ >= 0) ::close(fd_);
  } else if (fd_ >= 0) {
    (void)::ftruncate(fd_, size_at_open_);
    ::close(fd_);
  } else {
    // The close itself failed: the file is no longer ours to cut through a handle.
    (void)::truncate(restore_path_.c_str(), size_at_open_);
  }
  fd_ = -1;
  restore_path_.clear();
}

bool TextFile::Flush() {
  size_t size = used_;
  used_ = 0;  // a failed write loses the buffered bytes
  if (size == 0 || WriteAll(fd_, buffer_.data(), size)) return true;
  FailWithErrno();
  return false;
}

void TextFile::FlushStep() {
  if (fd_ < 0) SetIoFailure(kFileNotOpen);
}

}  // namespace scan
