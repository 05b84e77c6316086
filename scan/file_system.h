#pragma once

// The file operations the scan uses. Every failure is reported only through the pending I/O status
// (io_status.h); nothing here throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scan {

void SetCurrentDir(const std::string& path);

/// Identity of a directory, to notice when a walk comes back into one it is inside.
struct FileId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileId&) const = default;
};

/// The directory a path names, links followed; none when it cannot be looked at.
std::optional<FileId> DirectoryId(const std::string& path);

struct DirEntry {
  std::string_view name;  // valid until the next call of Next
  bool is_directory;      // links are followed, so a link to a directory is one
};

/// Lists every entry of a directory, "." and ".." included, in the file system's order. Errors end
/// the listing; they touch no I/O status.
class DirectoryEnumeration {
 public:
  explicit DirectoryEnumeration(const std::string& dir);
  ~DirectoryEnumeration();
  DirectoryEnumeration(const DirectoryEnumeration&) = delete;
  DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;

  /// False once there is no entry left or listing fails.
  bool Next(DirEntry& entry);

 private:
  void* dir_;  // DIR*
};

/// A file of bytes opened for reading and writing, shared with other programs.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  void Open(const std::string& path);  // existing file only
  int64_t Size();
  void Seek(int64_t position);
  /// Reads exactly size bytes; fewer is the failure kReadBeyondEnd.
  void Read(char* buffer, size_t size);
  void Close();

 private:
  int fd_ = -1;
};

/// A text file written through a 128-byte buffer, held exclusively while open.
class TextFile {
 public:
  static constexpr size_t kBufferSize = 128;

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Creates the file, or empties an existing one, for writing.
  void Rewrite(const std::string& path);
  /// Opens an existing file for writing after its last byte.
  void Append(const std::string& path);
  void Write(std::string_view text);
  /// Writes text and the line end CR LF.
  void WriteLine(std::string_view text);
  /// Writes out the buffer and closes the file; the file is closed even when writing out fails.
  void Close();
  /// Drops the buffer, cuts a file opened by Append back to the size it had then, and closes it.
  /// Touches no I/O status: it runs after a failure that is already on its way.
  void RestoreAndClose();

  bool is_open() const { return fd_ >= 0; }

 private:
  bool Flush();
  void FlushStep();

  int fd_ = -1;
  std::string restore_path_;  // set by Append: the file a failed append must be cut back
  int64_t size_at_open_ = 0;
  size_t used_ = 0;
  std::array<char, kBufferSize> buffer_;
};

}  // namespace scan
