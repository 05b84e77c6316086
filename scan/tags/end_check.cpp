#include "scan/tags/end_check.h"

#include "scan/system/io_status.h"

namespace scan {

void CheckEnd(const DirectoryEnumeration& folder, std::string_view name, bool is_regular_file,
              bool read_unlocked, Access access, EndCheck& check) {
  // Links and special files are never opened: writing through a link would change a file
  // elsewhere, under names that are not its own.
  check.step = EndCheck::Step::kNotAFile;
  if (!is_regular_file) return;
  switch (check.file.Open(folder, name, access)) {
    case OpenResult::kNotAFile:
      return;
    case OpenResult::kFailed:
      check.code = TakeIoStatus();
      check.step = EndCheck::Step::kOpenFailed;
      return;
    case OpenResult::kOpened:
      break;
  }
  check.locked = check.file.Lock();
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kLockRefused;
    return;
  }
  check.step = EndCheck::Step::kUnlocked;
  if (!check.locked && !read_unlocked) return;
  // Just opened: the end is where the open found it, and Unchanged later compares with the open.
  if (check.file.ReadEndAsOpened(check.last.data(), check.last.size(), check.size)) {
    check.step = EndCheck::Step::kRead;
    return;
  }
  ReadEnd(check);
}

void ReadEnd(EndCheck& check) {
  check.size = check.file.SeekFromEnd(static_cast<int64_t>(kTagSize));
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kSeekFailed;
    return;
  }
  check.file.Read(check.last.data(), check.last.size());
  if ((check.code = TakeIoStatus()) != 0) {
    check.step = EndCheck::Step::kReadFailed;
    return;
  }
  check.step = EndCheck::Step::kRead;
}

}  // namespace scan
