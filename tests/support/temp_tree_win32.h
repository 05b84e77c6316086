#pragma once

// What the Windows tests add to temp_tree.h.

#include <string>

#include "tests/support/temp_tree.h"

namespace scan_test {

/// A tree at an existing empty folder, a drive's root such as "M:" included; emptied afterwards.
class FolderTree : public TempTree {
 public:
  explicit FolderTree(std::string top);
};

/// A path as the Win32 wide functions take it beyond MAX_PATH: "\\?\" (for a share
/// "\\?\UNC\") and UTF-16.
std::wstring LongPath(const std::string& path);

}  // namespace scan_test
