#pragma once

#include <string>

namespace scan_test {

/// A real directory under the Windows temporary folder that the test fills and that is removed
/// afterwards. Relative paths are written with "/"; every path it gives uses "\". It reaches paths
/// of any length, so trees deeper than the scan may go can be built.
class WinTree {
 public:
  WinTree();
  /// A tree at an existing empty folder, a drive's root such as "M:" included; emptied afterwards.
  explicit WinTree(std::string top);
  ~WinTree();
  WinTree(const WinTree&) = delete;
  WinTree& operator=(const WinTree&) = delete;

  /// Full path of the tree's top, without a final "\".
  const std::string& path() const { return path_; }
  std::string At(const std::string& relative) const;

  /// Writes a file, creating the folders above it; returns its full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string MakeDir(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  void SetReadOnly(const std::string& relative) const;

 private:
  std::string path_;
};

/// A path as the Win32 wide functions take it beyond MAX_PATH: "\\?\" and UTF-16.
std::wstring LongPath(const std::string& path);

}  // namespace scan_test
