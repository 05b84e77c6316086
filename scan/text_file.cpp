// What the journal's text file does alike on every system: the 128-byte buffer, writing it out,
// and the flush step; and the run's record file's sync. Opening, the write itself, the sync itself
// and closing are in the system's file layer.

#include <algorithm>
#include <cstring>

#include "scan/file_system.h"
#include "scan/io_status.h"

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

void RecordFile::Sync() {
  if (handle_ == kNoFile) return SetIoFailure(kFileNotOpen);
  if (failed_code_ != 0) return SetIoFailure(failed_code_);
  // A failed sync is never tried again: what it covered may be lost.
  if (int code = SyncBeside(); code != 0) {
    failed_code_ = code;
    SetIoFailure(code);
  }
}

}  // namespace scan
