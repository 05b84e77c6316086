// The file layer on Windows. The programs carry a manifest whose active code page is UTF-8, so the
// ...A functions take and give the same bytes as the POSIX layer: names, journal and tag texts go
// through the same code. GetLastError codes are the I/O codes as they are.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "scan/system/file_system.h"
#include "scan/system/io_status.h"
#include "scan/system/windows_path.h"

namespace scan {
namespace {

void FailWithLastError() { SetIoFailure(static_cast<int>(::GetLastError())); }

// The ...A functions take no more than MAX_PATH - 1 characters (UTF-16 units); a longer path must
// never reach them, since a cut one could name another file.
constexpr int kLongestPath = MAX_PATH - 1;

bool TooLong(const std::string& path) {
  if (path.size() <= static_cast<size_t>(kLongestPath))
    return false;  // never more units than bytes
  int units =
      ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  return units <= 0 || units > kLongestPath;
}

// Whether the file could be opened for reading and writing while others may read and write it,
// as a look at its end asks: only a holder that shares writing allows that.
bool HolderLetsOthersWrite(const std::string& path) {
  HANDLE probe = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(probe);
  return true;
}

int64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                              info.nFileSizeLow);
}

int64_t ChangedAt(const BY_HANDLE_FILE_INFORMATION& info) {
  return static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                              info.ftLastWriteTime.dwLowDateTime);
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A directory, links followed; the handle only names it, so it never stands in anyone's way.
std::optional<FileId> IdOfDirectory(const std::string& path) {
  if (TooLong(path)) return std::nullopt;
  HANDLE handle =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = ::GetFileInformationByHandle(handle, &info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return IdOf(info);
}

std::atomic<uint64_t> sync_count{0};

// The header's handle type holds a HANDLE whole; INVALID_HANDLE_VALUE is its kNoFile.
FileHandle ToSlot(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }
HANDLE FromSlot(FileHandle slot) { return reinterpret_cast<HANDLE>(slot); }

// The listing's state; DirectoryEnumeration keeps it behind its opaque pointer.
struct Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data;
  bool first_pending = true;
  std::optional<FileId> id;
};

bool WriteAll(HANDLE handle, const char* bytes, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes + done, part, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

// The flush's I/O code, 0 when it went through.
int SyncCode(FileHandle file) {
  ++sync_count;
  return ::FlushFileBuffers(FromSlot(file)) ? 0 : static_cast<int>(::GetLastError());
}

// NtFlushBuffersFileEx, where the system has it (Windows 8 and later): looked up at run time.
using FlushBuffersEx = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, IO_STATUS_BLOCK*);
using NtStatusToError = ULONG(NTAPI*)(LONG);
// The file's data written out, no metadata, the device's cache not flushed.
constexpr ULONG kFlushFileDataOnly = 0x1;

struct DataFlush {
  FlushBuffersEx flush = nullptr;
  NtStatusToError to_error = nullptr;
};

// What a flush that the file system or the server does not offer fails with: no failure of the
// disk, only not this way.
bool Unflushable(int code) {
  return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_PARAMETER || code == ERROR_ACCESS_DENIED;
}

// An export of ntdll as the function type it has; through void (*)(), which any function
// pointer may be cast to and from.
template <typename Function>
Function NtdllCall(HMODULE ntdll, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, name)));
}

const DataFlush& DataFlushCall() {
  static const DataFlush call = [] {
    DataFlush found;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      found.flush = NtdllCall<FlushBuffersEx>(ntdll, "NtFlushBuffersFileEx");
      found.to_error = NtdllCall<NtStatusToError>(ntdll, "RtlNtStatusToDosError");
    }
    if (found.to_error == nullptr) found.flush = nullptr;
    return found;
  }();
  return call;
}

bool CutAt(HANDLE handle, int64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

}  // namespace

const std::string_view kPathSeparator = "\\";

std::string DefaultJournalPath() {
  // The profile folder as the session gives it.
  std::string home;
  DWORD size = ::GetEnvironmentVariableA("USERPROFILE", nullptr, 0);
  if (size > 0) {
    home.resize(size);
    DWORD got = ::GetEnvironmentVariableA("USERPROFILE", home.data(), size);
    home.resize(got < size ? got : 0);
  }
  if (home.empty()) return {};
  if (home.back() != '\\') home += '\\';
  return home + std::string(kJournalFileName);
}

void SetCurrentDir(const std::string& path) {
  if (TooLong(path)) return SetIoFailure(ERROR_FILENAME_EXCED_RANGE);
  if (!::SetCurrentDirectoryA(path.c_str())) FailWithLastError();
}

std::optional<FileId> DirectoryId(const std::string& path) {
  // The system hands a "\\?\" path to the file system unchanged, and that refuses ".." (123):
  // the names that go up are resolved here, as the system resolves them in any other path.
  if (path.starts_with("\\\\?\\")) return IdOfDirectory(WithoutDotNames(path));
  return IdOfDirectory(path);
}

DirectoryEnumeration::DirectoryEnumeration(const std::string& dir) : path_(dir), dir_(nullptr) {
  // dir ends in the separator; the pattern "*.*" lists every name, with or without a dot.
  const std::string pattern = dir + "*.*";
  if (TooLong(pattern)) return;
  auto listing = std::make_unique<Listing>();
  listing->id = IdOfDirectory(dir);
  if (!listing->id) return;
  listing->find = ::FindFirstFileA(pattern.c_str(), &listing->data);
  if (listing->find == INVALID_HANDLE_VALUE) return;
  dir_ = listing.release();
}

DirectoryEnumeration::~DirectoryEnumeration() {
  auto* listing = static_cast<Listing*>(dir_);
  if (listing == nullptr) return;
  ::FindClose(listing->find);
  delete listing;
}

std::optional<FileId> DirectoryEnumeration::Id() const {
  if (dir_ == nullptr) return std::nullopt;
  return static_cast<const Listing*>(dir_)->id;
}

bool DirectoryEnumeration::NextUnclassified(DirEntry& entry) {
  auto* listing = static_cast<Listing*>(dir_);
  if (listing == nullptr) return false;
  if (listing->first_pending) {
    listing->first_pending = false;
  } else if (!::FindNextFileA(listing->find, &listing->data)) {
    return false;
  }
  const DWORD attributes = listing->data.dwFileAttributes;
  entry.name = listing->data.cFileName;
  // A junction or a link to a directory carries the directory bit and is walked like one; a link
  // to a file is no regular file.
  entry.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.is_regular_file = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                         FILE_ATTRIBUTE_DEVICE)) == 0;
  entry.type_known = true;  // the listing always tells
  return true;
}

void DirectoryEnumeration::Classify(DirEntry& entry) const { entry.type_known = true; }

BinaryFile::~BinaryFile() {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
}

OpenResult BinaryFile::Open(const DirectoryEnumeration& folder, std::string_view name,
                            Access access) {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
  handle_ = kNoFile;
  busy_ = false;
  if (folder.dir_ == nullptr) {
    SetIoFailure(kFileNotOpen);
    return OpenResult::kFailed;
  }
  const std::string path = folder.path_ + std::string(name);
  if (TooLong(path)) return OpenResult::kNotAFile;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link swapped in for the file is opened itself, not followed,
  // and refused below. Others may read while the run holds the file, nobody else may write: the
  // share mode is the exclusive hold, so the end looked at stays the end appended to.
  // A look for a preview shares the file with readers and writers alike: it holds nobody up.
  const bool write = access == Access::kWrite;
  access_ = access;
  HANDLE handle = ::CreateFileA(
      path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
      write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION && HolderLetsOthersWrite(path)) {
      // The holder would let a check through but not the append: the file is skipped, through
      // Lock, as on systems that lock apart.
      busy_ = true;
      return OpenResult::kOpened;
    }
    // A holder that lets nobody write, or share nothing, stops the check itself: that ends the
    // run with the sharing violation.
    SetIoFailure(static_cast<int>(error));
    return OpenResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {  // a device name such as "con.mp3"
    ::CloseHandle(handle);
    return OpenResult::kNotAFile;
  }
  if (!::GetFileInformationByHandle(handle, &info)) {
    FailWithLastError();
    ::CloseHandle(handle);
    return OpenResult::kFailed;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    ::CloseHandle(handle);
    return OpenResult::kNotAFile;
  }
  id_ = IdOf(info);
  changed_at_ = ChangedAt(info);
  opened_size_ =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // Windows itself refuses to write a read-only file; Wine run as root lets the open through.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::CloseHandle(handle);
    SetIoFailure(ERROR_ACCESS_DENIED);
    return OpenResult::kFailed;
  }
  handle_ = ToSlot(handle);
  return OpenResult::kOpened;
}

int BinaryFile::StateOf(FileHandle file, State& state) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(FromSlot(file), &info)) {
    return static_cast<int>(::GetLastError());
  }
  // A file held for writing shares neither writing nor deleting: only a preview's look, which
  // shares both, can find it changed.
  state = State{SizeOf(info), info.nNumberOfLinks, ChangedAt(info)};
  return 0;
}

bool BinaryFile::Lock() {
  if (busy_) {
    SetIoFailure(ERROR_SHARING_VIOLATION);
    return false;
  }
  // Held since the open: its share mode lets nobody else write.
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return false;
  }
  return true;
}

int64_t BinaryFile::Size() {
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return -1;
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(FromSlot(handle_), &size)) {
    FailWithLastError();
    return -1;
  }
  return size.QuadPart;
}

void BinaryFile::Seek(int64_t position) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  LARGE_INTEGER at;
  at.QuadPart = position;
  // Before the first byte the system itself answers 131.
  if (!::SetFilePointerEx(FromSlot(handle_), at, nullptr, FILE_BEGIN)) FailWithLastError();
}

int64_t BinaryFile::SeekFromEnd(int64_t back) {
  const int64_t size = Size();
  if (size < 0) return -1;
  Seek(size - back);
  return size;
}

void BinaryFile::Read(char* buffer, size_t size) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  while (size > 0) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(FromSlot(handle_), buffer, part, &got, nullptr)) return FailWithLastError();
    if (got == 0) return SetIoFailure(kReadBeyondEnd);
    buffer += got;
    size -= got;
  }
}

int64_t BinaryFile::ReadAtOut(FileHandle file, char* buffer, size_t size, int64_t offset) {
  // The file's position moves after the read, as a move and a read would leave it.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!::ReadFile(FromSlot(file), buffer, static_cast<DWORD>(size), &got, &at)) return -1;
  return got;
}

void BinaryFile::Truncate(int64_t size) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  opened_size_ = -1;
  if (!CutAt(FromSlot(handle_), size)) return FailWithLastError();
  // The run's own change: what another program does after it is what Unchanged looks for.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(FromSlot(handle_), &info)) return FailWithLastError();
  changed_at_ = ChangedAt(info);
}

void BinaryFile::Append(std::string_view bytes) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  HANDLE handle = FromSlot(handle_);
  // Nobody else may write while the file is held, so the end found here stays the true end.
  LARGE_INTEGER zero{};
  LARGE_INTEGER start;
  if (!::SetFilePointerEx(handle, zero, &start, FILE_END)) return FailWithLastError();
  size_t done = 0;
  if (WriteAll(handle, bytes.data(), bytes.size(), done)) return;
  DWORD error = ::GetLastError();
  if (done > 0) {
    // Only this call's bytes go, and only while they are still the last ones.
    LARGE_INTEGER size;
    if (::GetFileSizeEx(handle, &size) &&
        size.QuadPart == start.QuadPart + static_cast<int64_t>(done)) {
      CutAt(handle, start.QuadPart);
    }
  }
  SetIoFailure(static_cast<int>(error));
}

void BinaryFile::WriteOutData() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  const DataFlush& call = DataFlushCall();
  // Without the call, FileSystemSync::SyncAll says the tags are not known to be on the disk.
  if (call.flush == nullptr) return;
  IO_STATUS_BLOCK status{};
  const LONG result = call.flush(FromSlot(handle_), kFlushFileDataOnly, nullptr, 0, &status);
  if (result >= 0) return;
  const int code = static_cast<int>(call.to_error(result));
  // A file system that takes no data-only flush (a share, ReFS) gets a whole one: slower, as sure.
  if (!Unflushable(code)) return SetIoFailure(code);
  if (int whole = SyncCode(handle_); whole != 0) SetIoFailure(whole);
}

void BinaryFile::Close() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  bool closed = ::CloseHandle(FromSlot(handle_));
  handle_ = kNoFile;
  if (!closed) FailWithLastError();
}

TextFile::~TextFile() {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
}

void TextFile::Take(const std::string& path) {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
  handle_ = kNoFile;
  used_ = 0;
  failed_code_ = 0;
  if (TooLong(path)) return SetIoFailure(ERROR_FILENAME_EXCED_RANGE);
  // OPEN_ALWAYS, then emptied: a file another program holds fails the open (32) and is left as it
  // is. Others may read the journal while the run writes it, nobody else may write it.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithLastError();
  // A device name ("nul", "con") or a pipe is not a file to keep a journal in.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return SetIoFailure(ERROR_ACCESS_DENIED);
  }
  handle_ = ToSlot(handle);
}

void TextFile::Empty() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (!CutAt(FromSlot(handle_), 0)) {
    FailWithLastError();
    ::CloseHandle(FromSlot(handle_));
    handle_ = kNoFile;
  }
}

int TextFile::SyncOut(FileHandle file) { return SyncCode(file); }

int TextFile::CloseOut(FileHandle file) {
  return ::CloseHandle(FromSlot(file)) ? 0 : static_cast<int>(::GetLastError());
}

int TextFile::SizeOut(FileHandle file, uint64_t& size) {
  LARGE_INTEGER now;
  if (!::GetFileSizeEx(FromSlot(file), &now)) return static_cast<int>(::GetLastError());
  size = static_cast<uint64_t>(now.QuadPart);
  return 0;
}

int TextFile::CutOut(FileHandle file, uint64_t size) {
  return CutAt(FromSlot(file), static_cast<int64_t>(size)) ? 0 : static_cast<int>(::GetLastError());
}

int TextFile::WriteOut(FileHandle file, const char* bytes, size_t size, size_t& done) {
  return WriteAll(FromSlot(file), bytes, size, done) ? 0 : static_cast<int>(::GetLastError());
}

RecordFile::~RecordFile() {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
}

void RecordFile::Replace(const std::string& path, std::string_view contents, bool durable) {
  if (handle_ != kNoFile) ::CloseHandle(FromSlot(handle_));
  handle_ = kNoFile;
  failed_code_ = 0;
  // Written whole and flushed under another name first, then moved over the old one with the
  // move itself written through: a cut leaves one of the two whole.
  const std::string fresh = path + ".new";
  if (TooLong(fresh)) return SetIoFailure(ERROR_FILENAME_EXCED_RANGE);
  HANDLE handle = ::CreateFileA(fresh.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailWithLastError();
  size_t done = 0;
  if (durable) ++sync_count;
  if (!WriteAll(handle, contents.data(), contents.size(), done) ||
      (durable && !::FlushFileBuffers(handle)) ||
      !::MoveFileExA(fresh.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0))) {
    FailWithLastError();
    ::CloseHandle(handle);
    ::DeleteFileA(fresh.c_str());
    return;
  }
  LARGE_INTEGER zero{};
  ::SetFilePointerEx(handle, zero, nullptr, FILE_END);
  handle_ = ToSlot(handle);
}

void RecordFile::Append(std::string_view bytes) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (failed_code_ != 0) return SetIoFailure(failed_code_);
  size_t done = 0;
  if (!WriteAll(FromSlot(handle_), bytes.data(), bytes.size(), done)) {
    failed_code_ = static_cast<int>(::GetLastError());
    SetIoFailure(failed_code_);
  }
}

int RecordFile::SyncBeside() const { return handle_ == kNoFile ? kFileNotOpen : SyncCode(handle_); }

void RecordFile::Close() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  bool closed = ::CloseHandle(FromSlot(handle_));
  handle_ = kNoFile;
  if (!closed) FailWithLastError();
}

bool ReadFileInPieces(const std::string& path, const std::function<bool(std::string_view)>& take) {
  if (TooLong(path)) return false;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  char buffer[64 * 1024];
  DWORD got = 0;
  bool ok = ::GetFileType(handle) == FILE_TYPE_DISK;
  while (ok && (ok = ::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) && got > 0 &&
         take(std::string_view(buffer, got))) {
  }
  ::CloseHandle(handle);
  return ok;
}

FileSystemSync::~FileSystemSync() {
  for (const System& system : systems_) {
    if (system.handle != kNoFile) ::CloseHandle(FromSlot(system.handle));
  }
}

// A volume itself is flushed only for an administrator; one folder on it will do for anyone: its
// flush flushes the device's cache and commits the volume's log, which holds the new sizes of
// the files whose data was written out before it.
void FileSystemSync::Note(const DirectoryEnumeration& folder, const BinaryFile& file) {
  const uint64_t device = file.Id().device;
  for (const System& system : systems_) {
    if (system.device == device) return;
  }
  FileHandle handle = kNoFile;
  if (!TooLong(folder.path_)) {
    HANDLE opened = ::CreateFileA(folder.path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE) handle = ToSlot(opened);
  }
  systems_.push_back(System{device, handle});
}

bool FileSystemSync::CanPutTagsOnDisk() { return DataFlushCall().flush != nullptr; }

bool FileSystemSync::SyncAll() {
  bool all = CanPutTagsOnDisk();
  for (const System& system : systems_) {
    if (system.handle == kNoFile) {
      all = false;
      continue;
    }
    if (int code = SyncCode(system.handle); code != 0) {
      // A folder a share will not flush: its tags are not known to be on the disk, no more.
      if (Unflushable(code)) {
        all = false;
        continue;
      }
      SetIoFailure(code);
      return false;
    }
  }
  return all;
}

// Each file's data is written out as it is closed: nothing to start beside the walk.
std::vector<FileHandle> FileSystemSync::Noted() const { return {}; }

int FileSystemSync::Sync(const std::vector<FileHandle>&) { return 0; }

uint64_t SyncCount() { return sync_count; }

// Handles have no limit that a run comes near.
size_t OpenFilesAllowed() { return 1 << 16; }

}  // namespace scan
