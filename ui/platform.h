#pragma once

// The system calls behind the window's own controls. Failures of a directory change are raised
// as scan::EInOutError; nothing here leaves a code pending in the scan's I/O status.

#include <string>
#include <vector>

namespace ui {

/// The text of the process's mount table, in the format of /proc/self/mountinfo; "" when it
/// cannot be read.
std::string ReadMountInfo();

/// The file-system label of a block device ("/dev/sda1"), as the system's label links give it;
/// "" for none.
std::string DeviceLabel(const std::string& device);

/// Makes dir the process's current directory, as the scan's walk does; scan::EInOutError with the
/// scan's code when that fails.
void ChangeDirectory(const std::string& dir);

/// The process's current directory as a full path; "" when it cannot be had (removed meanwhile).
std::string CurrentDirectory();

/// The names of the subdirectories of dir that are not hidden (no leading "."), links to
/// directories included, in the file system's order; none when dir cannot be listed.
std::vector<std::string> VisibleSubdirectories(const std::string& dir);

}  // namespace ui
