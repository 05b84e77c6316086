#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct FloorCounts {
  int64_t directories = 0;
  int64_t mp3_files = 0;
  int64_t tagged = 0;
};

/// The least a program can do for the same result as a scan, written straight on the system
/// calls: the same walk (chdir, opendir, readdir, a stat only where the entry type is unknown or a
/// link), per .mp3 the same file operations (open, seek 128 bytes before the end, read 3 bytes,
/// close; for an untagged one open for appending, write the 128-byte tag, close) and one journal
/// line through a 128-byte buffer. No display, no error bookkeeping, no locks: the cheapest
/// honest baseline to hold the scan against. Throws std::system_error on any failure.
FloorCounts RunSyscallFloor(const std::string& start_dir, const std::string& journal_path);

}  // namespace bench
