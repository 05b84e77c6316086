#pragma once

// The file operations the scan uses. Every failure is reported only through the pending I/O status
// (io_status.h); nothing here throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

/// What separates the names of a path on this system: "/", or "\\" on Windows.
extern const std::string_view kPathSeparator;

/// The journal's name, in the user's home folder unless told otherwise.
inline constexpr std::string_view kJournalFileName = "id3journal.txt";

/// Where the journal is kept unless told otherwise: kJournalFileName in the user's home folder,
/// as the system's user database (or profile) gives it. Empty when it gives no home: no journal
/// can be created there, so a run fails before it touches anything rather than keep its journal
/// somewhere else.
std::string DefaultJournalPath();

void SetCurrentDir(const std::string& path);

/// Identity of a directory, to notice when a walk comes back into one it has already entered.
struct FileId {
  uint64_t device;
  uint64_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  size_t operator()(const FileId& id) const { return id.device * 0x9E3779B97F4A7C15u ^ id.inode; }
};

/// The directory a path names, links followed; none when it cannot be looked at.
std::optional<FileId> DirectoryId(const std::string& path);

struct DirEntry {
  std::string_view name;  // valid until the next call of Next
  bool is_directory;      // links are followed, so a link to a directory is one
  bool is_regular_file;   // a regular file itself: neither a link to one nor a special file
  bool type_known;        // false when the listing did not tell, until Classify has looked
};

/// Lists every entry of a directory, "." and ".." included, in the file system's order. Errors end
/// the listing; they touch no I/O status.
class DirectoryEnumeration {
 public:
  explicit DirectoryEnumeration(const std::string& dir);
  ~DirectoryEnumeration();
  DirectoryEnumeration(const DirectoryEnumeration&) = delete;
  DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;

  /// The directory being listed, whatever path led to it; none when it could not be opened.
  std::optional<FileId> Id() const;

  /// False once there is no entry left or listing fails.
  bool Next(DirEntry& entry) {
    if (!NextUnclassified(entry)) return false;
    if (!entry.type_known) Classify(entry);
    return true;
  }

  /// Next, but an entry whose type the listing does not give (as on many network file systems)
  /// is left for Classify, which looks it up and may run on other threads meanwhile.
  bool NextUnclassified(DirEntry& entry);
  void Classify(DirEntry& entry) const;

 private:
  friend class BinaryFile;
  friend class FileSystemSync;

  std::string path_;
  void* dir_;  // the system's listing: a DIR*, or the Win32 layer's own; null when not opened
};

/// What a BinaryFile is opened for: a run's tagging, or a preview's looking.
enum class Access {
  kWrite,
  kRead,  // no byte can be written, and the lock taken lets other readers in
};

/// What the system's file layer holds an open file by: a descriptor, or a Win32 HANDLE's value.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

/// What BinaryFile::Open did.
enum class OpenResult {
  kOpened,
  // No regular file to be had there (a link, a special file): nothing opened, and the I/O status
  // untouched.
  kNotAFile,
  // Nothing opened; the failure's code is pending in the I/O status.
  kFailed,
};

/// An MP3 file, held by this run alone from Lock to Close: its end is looked at and a tag appended
/// under one lock, so two runs never both find it untagged. Writes go strictly after the true last
/// byte, whatever another program appended meanwhile.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  /// Takes over other's open file, its lock included; other is left closed.
  BinaryFile(BinaryFile&& other) noexcept;

  /// Opens name, an entry of the directory being listed, for reading and writing; existing file
  /// only. kNotAFile when the entry is a link or not a regular file: such a file is never opened
  /// for writing, not even when a link is swapped in after the listing saw a file. A file without
  /// any write permission is read-only for every user, root included (5). Opened for kRead, it
  /// fails alike where opening it for writing would, though nothing is written. Where the system
  /// reports another holder at the open, the file is kOpened and Lock reports the holder.
  OpenResult Open(const DirectoryEnumeration& folder, std::string_view name,
                  Access access = Access::kWrite);
  /// Takes the file for this run alone; another holder is a sharing violation (32). Opened for
  /// kRead, the lock taken lets other readers in, but any other holder that would refuse a run
  /// (a reader's lock too) is reported as for kWrite. False, with the I/O status untouched, when
  /// the file system has no locks to give: the file is then open but not held.
  bool Lock();
  int64_t Size();
  void Seek(int64_t position);
  /// Moves to back bytes before the end and returns the size the file has there; a file shorter
  /// than back fails as a move before the first byte does (131).
  int64_t SeekFromEnd(int64_t back);
  /// Reads exactly size bytes; fewer is the failure kReadBeyondEnd.
  void Read(char* buffer, size_t size);
  /// Reads the last size bytes (kLongestEndAsOpened at most) in one call, where the file still
  /// ends where its open found it, and gives that size. False, with nothing pending, where it does
  /// not (shorter than size, grown or cut since, a failed read): SeekFromEnd and Read then tell
  /// what is there now.
  static constexpr size_t kLongestEndAsOpened = 128;
  bool ReadEndAsOpened(char* buffer, size_t size, int64_t& file_size);
  /// Cuts the file to size bytes; only ever called to take off bytes a run wrote.
  void Truncate(int64_t size);
  /// Writes bytes after the file's last byte. When the write fails part-way, the bytes it put
  /// there are taken off again, unless another program has written after them.
  void Append(std::string_view bytes);
  void Close();
  /// Has the system write the file's data out to the device now, without waiting for the
  /// device's own cache, so that the end's flush of its volume (FileSystemSync) puts it on the
  /// disk. Nothing where the end's sync of the whole file system writes it out anyway (Linux).
  void WriteOutData();

  /// The open file's identity, as found when it was opened: two names of one file give one.
  FileId Id() const { return id_; }
  /// Whether the open file is still as this run last had it: size bytes long, and neither
  /// written, renamed nor taken away since it was opened or last cut here. Players, tag editors
  /// and sync clients ignore the lock: one may have appended, or saved a new file under the name
  /// (renamed over it, or this one moved aside). One call, so a local run hardly pays for it.
  bool Unchanged(int64_t size);

 private:
  // What the system tells of an open file in one call.
  struct State {
    int64_t size;
    uint64_t links;  // names it has; none once renamed over or taken away
    int64_t changed_at;
  };
  // The system's part of Unchanged: 0, or the I/O code of the failure.
  static int StateOf(FileHandle file, State& state);
  // The system's part of ReadEndAsOpened: size bytes at offset at most; the bytes read, or -1.
  static int64_t ReadAtOut(FileHandle file, char* buffer, size_t size, int64_t offset);

  FileHandle handle_ = kNoFile;
  FileId id_{};
  // When the file last changed in any way (its inode's change time; on Windows its last write),
  // as found at the open or after this run's own cut.
  int64_t changed_at_ = 0;
  // The size found at the open; none once this run has cut the file.
  int64_t opened_size_ = -1;
  Access access_ = Access::kWrite;
  // Where the system reports another holder at the open (Win32 share modes), Lock says it.
  bool busy_ = false;
};

/// A text file written through a 128-byte buffer, held exclusively while open.
class TextFile {
 public:
  static constexpr size_t kBufferSize = 128;

  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  /// Creates the file, or empties an existing one, for writing. Only a regular file will do
  /// (anything else fails with 5), and opening never waits for a reader.
  void Rewrite(const std::string& path) {
    Take(path);
    if (is_open()) Empty();
  }
  /// Rewrite in two steps: the file opened (created if need be) and held, then emptied.
  void Take(const std::string& path);
  void Empty();
  void Write(std::string_view text);
  /// Writes text and the line end CR LF.
  void WriteLine(std::string_view text);
  /// Writes out the buffer and has the system put the file on the disk. A failure is not
  /// tried again: what it covered may be lost, so every later write and the close fail with it.
  void Sync();
  /// Writes out the buffer and closes the file; the file is closed even when writing out fails.
  void Close();
  /// Close, the file cut back to its first size bytes where it is longer.
  void CloseAt(uint64_t size);

  bool is_open() const { return handle_ != kNoFile; }

 private:
  bool Flush();
  void FlushStep();
  // The system's part of writing out: writes size bytes, done telling how many went; 0, or the
  // I/O code of the failure. Nothing written and no error is a full disk.
  static int WriteOut(FileHandle file, const char* bytes, size_t size, size_t& done);
  // The system's parts of Sync, Close and CloseAt, each 0 or the I/O code of the failure.
  static int SyncOut(FileHandle file);
  static int CloseOut(FileHandle file);
  static int SizeOut(FileHandle file, uint64_t& size);
  static int CutOut(FileHandle file, uint64_t size);

  FileHandle handle_ = kNoFile;
  // Set when a block could not be written: the block stays in the buffer for the close to try
  // again, and nothing written after it is taken, so the file never has a hole.
  int failed_code_ = 0;
  size_t used_ = 0;
  std::array<char, kBufferSize> buffer_;
};

/// A file of a run's own beside its journal, written in large pieces and put on the disk on
/// demand. Only the run that holds the journal writes it.
class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  /// Puts a new file holding contents, on the disk, in place of path at once: a power cut leaves
  /// either the old file whole or the new one. It stays open for Append. durable false: the same
  /// without any sync, for measuring what they cost.
  void Replace(const std::string& path, std::string_view contents, bool durable = true);
  void Append(std::string_view bytes);
  /// fdatasync or FlushFileBuffers; a failure is never tried again, and fails every later call.
  void Sync();
  /// Sync from another thread while this one goes on appending: returns the failure's code, and
  /// leaves it pending nowhere. Fail(code) then makes it this file's, as Sync would have.
  int SyncBeside() const;
  void Fail(int code) { failed_code_ = code; }
  void Close();

  bool is_open() const { return handle_ != kNoFile; }

 private:
  FileHandle handle_ = kNoFile;
  int failed_code_ = 0;
};

/// A file's bytes, a piece at a time, to take, until take returns false; false when there is no
/// such file or it cannot be read.
bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take);
/// A whole file's bytes; none when there is no such file or it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// The file systems a run appended tags on, each put on the disk at the end with one call rather
/// than a call a file: Linux syncs each file system; Windows flushes one folder on each volume,
/// which flushes the device's cache and commits the file system's log, after each tagged file's
/// data was written out (BinaryFile::WriteOutData).
class FileSystemSync {
 public:
  FileSystemSync() = default;
  ~FileSystemSync();
  FileSystemSync(const FileSystemSync&) = delete;
  FileSystemSync& operator=(const FileSystemSync&) = delete;

  /// Notes the file system of file, an entry of folder.
  void Note(const DirectoryEnumeration& folder, const BinaryFile& file);
  /// Syncs every file system noted. False where the system cannot put every tag on the disk (a
  /// Windows without the data write-out, a folder that cannot be opened to flush its volume):
  /// the tags then reach the disk when the system writes them back.
  bool SyncAll();
  /// Whether this system can put the tags on the disk at all: false on a Windows (or a Wine)
  /// without NtFlushBuffersFileEx, where a run's end puts only its journal and record there.
  static bool CanPutTagsOnDisk();
  /// What SyncAll syncs, for Sync on another thread while the run goes on noting.
  std::vector<FileHandle> Noted() const;
  /// Syncs the file systems of Noted(), from any thread. A failure is returned as an I/O code,
  /// not left pending.
  static int Sync(const std::vector<FileHandle>& systems);

 private:
  struct System {
    uint64_t device;
    FileHandle handle;
  };
  std::vector<System> systems_;
};

/// How many files this process may have open at once.
size_t OpenFilesAllowed();

/// How many times this process asked the system to put data on the disk: each file sync, each
/// folder sync, each file system sync.
uint64_t SyncCount();

}  // namespace scan
