#pragma once

// Windows paths taken apart as text, for the Win32 window and file layer. Pure and portable, so
// every system builds and tests it. "\" and "/" both separate names, as the system takes them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

/// How many characters of path its root takes: "C:\" 3, "C:" 2, "\\server\share\" or
/// "\\server\share" all of it, "\\server" alone all of it, "\\?\C:\" 7, "\\?\UNC\server\share\"
/// all of it, "\" 1, a relative path 0. The root's final separator is counted when it is there.
size_t WindowsRootLength(std::string_view path);

/// One directory of the chain from a path's root down to the path.
struct PathStep {
  std::string name;  // as a list shows it: the root whole, then one name a step
  std::string path;  // the directory itself, as dir spells it
};

/// The chain from dir's root down to dir: the root first ("C:\", or "\\server\share" without
/// its separator), then a step a name; none for a relative path.
std::vector<PathStep> WindowsPathChain(std::string_view dir);

/// dir without final separators, unless it is a drive's root ("C:\"), where "C:" alone would
/// name the drive's current directory instead.
std::string WithoutFinalSeparator(std::string_view dir);

/// path with its "." and ".." names resolved as text, never above its root, as the system does
/// for any path but a "\\?\" one, which it hands to the file system unchanged.
std::string WithoutDotNames(std::string_view path);

}  // namespace scan
