#pragma once

// The system calls behind the directory list of both windows, one implementation a system
// (_posix, _win32) but for what they share (platform.cpp). Directories are changed to and listed
// through the scan's file layer, so that the window and the walk see the same directories.
// Failures of a directory change are raised as scan::EInOutError; nothing here leaves a code
// pending in the scan's I/O status.

#include <string>
#include <vector>

namespace ui {

/// Makes dir the process's current directory, as the scan's walk does; scan::EInOutError with the
/// scan's code when that fails.
void ChangeDirectory(const std::string& dir);

/// The process's current directory as a full path; "" when it cannot be had (removed meanwhile).
std::string CurrentDirectory();

/// The names of the subdirectories of dir that are not hidden by the system's rule (POSIX: a
/// leading "."; Windows: the hidden or system attribute), links to directories included, in the
/// file system's order; none when dir cannot be listed.
std::vector<std::string> VisibleSubdirectories(const std::string& dir);

}  // namespace ui
