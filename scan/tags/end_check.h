#pragma once

// The look at one MP3 file's end before anything is written, made by the run's thread at the
// file's turn or by a thread ahead of it.

#include <array>
#include <cstdint>
#include <string_view>

#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"

namespace scan {

/// The I/O code of a process, or a system, with no file left to open (EMFILE, ENFILE).
inline constexpr int kTooManyOpenFiles = 4;

/// What a look at a file's end found before anything was written: its steps in order, up to the
/// first one that did not go through, with that step's I/O code.
struct EndCheck {
  enum class Step {
    kNotAFile,  // a link or a special file: not opened for writing
    kOpenFailed,
    kLockRefused,  // held by another
    kUnlocked,     // open on a file system without locks; its end is yet to be read
    kSeekFailed,
    kReadFailed,
    kRead,  // size and last hold the file's end
  };
  BinaryFile file;
  Step step = Step::kNotAFile;
  bool locked = false;  // held under its lock; false too on a file system without locks
  int code = 0;
  int64_t size = 0;
  std::array<char, kTagSize> last;
};

/// Opens the entry name of folder for access, takes its lock and reads its last kTagSize bytes;
/// the I/O status is left as it was. A file that could not be locked because the file system has
/// none is read only when read_unlocked: read ahead, nothing would keep another program (or a hard
/// link to the same file further on) from changing its end before its turn.
void CheckEnd(const DirectoryEnumeration& folder, std::string_view name, bool is_regular_file,
              bool read_unlocked, Access access, EndCheck& check);

/// Reads the end of a file CheckEnd left unlocked.
void ReadEnd(EndCheck& check);

}  // namespace scan
