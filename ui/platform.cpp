// What the window's system calls share on every system: a directory change is the scan's own.

#include "ui/platform.h"

#include "scan/system/file_system.h"
#include "scan/system/io_status.h"

namespace ui {

void ChangeDirectory(const std::string& dir) {
  scan::SetCurrentDir(dir);
  // Taken at once: a failure left pending would be raised by the next run's first checked step.
  scan::CheckIo();
}

}  // namespace ui
