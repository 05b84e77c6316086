// What the file layer does alike on every system: the journal's text file (its 128-byte buffer,
// writing it out, the flush step, its sync and close), the run's record file's sync, and whether a
// file held is as the run left it. The system calls themselves are in the system's file layer.

#include "scan/system/file_system.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scan/system/io_status.h"

namespace scan {

void TextFile::Write(std::string_view text) {
  if (!is_open()) {
    SetIoFailure(kFileNotOpenForOutput);
  } else if (failed_code_ != 0) {
    SetIoFailure(failed_code_);
  } else {
    while (!text.empty()) {
      size_t part = std::min(text.size(), kBufferSize - used_);
      std::memcpy(buffer_.data() + used_, text.data(), part);
      used_ += part;
      text.remove_prefix(part);
      if (used_ == kBufferSize && !Flush()) break;
    }
  }
  FlushStep();
}

void TextFile::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

bool TextFile::Flush() {
  size_t done = 0;
  if (int code = WriteOut(handle_, buffer_.data(), used_, done); code != 0) {
    // Keep what did not reach the file, at the front of the buffer, for a later try.
    std::memmove(buffer_.data(), buffer_.data() + done, used_ - done);
    used_ -= done;
    failed_code_ = code;
    SetIoFailure(failed_code_);
    return false;
  }
  used_ = 0;
  failed_code_ = 0;
  return true;
}

void TextFile::FlushStep() {
  if (!is_open()) SetIoFailure(kFileNotOpen);
}

void TextFile::Sync() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (failed_code_ != 0) return SetIoFailure(failed_code_);
  if (!Flush()) return;
  // A failed sync is kept: what it covered may be lost, so nothing after it is trusted, nor is it
  // tried again.
  if (int code = SyncOut(handle_); code != 0) {
    failed_code_ = code;
    SetIoFailure(code);
  }
}

void TextFile::Close() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  const bool written = Flush();
  const int code = CloseOut(handle_);
  handle_ = kNoFile;
  if (code != 0 && written) SetIoFailure(code);
}

void TextFile::CloseAt(uint64_t size) {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  const bool written = Flush();
  // Only ever shorter: where a block could not be written, the file may end before size.
  uint64_t now = 0;
  int code = SizeOut(handle_, now);
  if (code == 0 && now > size) code = CutOut(handle_, size);
  if (written && code != 0) SetIoFailure(code);
  CloseOut(handle_);
  handle_ = kNoFile;
}

void RecordFile::Sync() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (failed_code_ != 0) return SetIoFailure(failed_code_);
  // A failed sync is never tried again: what it covered may be lost.
  if (int code = SyncBeside(); code != 0) {
    failed_code_ = code;
    SetIoFailure(code);
  }
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : handle_(other.handle_),
      id_(other.id_),
      changed_at_(other.changed_at_),
      opened_size_(other.opened_size_),
      access_(other.access_),
      busy_(other.busy_) {
  other.handle_ = kNoFile;
}

bool BinaryFile::ReadEndAsOpened(char* buffer, size_t size, int64_t& file_size) {
  // One byte more than asked: got, the file has grown since its open.
  std::array<char, kLongestEndAsOpened + 1> end;
  if (handle_ == kNoFile || size > kLongestEndAsOpened ||
      opened_size_ < static_cast<int64_t>(size)) {
    return false;
  }
  // The open's size saves the move a read at the end needs: a call a file, which is much of what
  // a look costs.
  if (ReadAtOut(handle_, end.data(), size + 1, opened_size_ - static_cast<int64_t>(size)) !=
      static_cast<int64_t>(size)) {
    return false;
  }
  std::memcpy(buffer, end.data(), size);
  file_size = opened_size_;
  return true;
}

bool BinaryFile::Unchanged(int64_t size) {
  if (handle_ == kNoFile) {
    SetIoFailure(kFileNotOpen);
    return false;
  }
  State state;
  if (int code = StateOf(handle_, state); code != 0) {
    SetIoFailure(code);
    return false;
  }
  // Saved anew by renaming over it: no name left. Moved aside, linked, written: changed.
  return state.size == size && state.links > 0 && state.changed_at == changed_at_;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::string bytes;
  const bool read = ReadFileInPieces(path, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  if (!read) return std::nullopt;
  return bytes;
}

}  // namespace scan
