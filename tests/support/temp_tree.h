#pragma once

#include <string>
#include <utility>
#include <vector>

namespace scan_test {

/// A real directory in the system's temporary folder that the test fills and that is removed
/// afterwards. Relative paths are written with "/"; every path it gives uses the system's separator
/// (scan::kPathSeparator). What only one system has is in temp_tree_posix.h and temp_tree_win32.h.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// Absolute path of the tree's top, without a final separator.
  const std::string& path() const { return path_; }
  std::string At(const std::string& relative) const;

  /// Writes a file, creating the folders above it; returns its absolute path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string MakeDir(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  /// Makes a file one that nobody may write, whoever runs the tests.
  void SetReadOnly(const std::string& relative) const;

 protected:
  /// A tree at a folder that is there already: emptied afterwards, but kept.
  explicit TempTree(std::string top) : path_(std::move(top)), owns_top_(false) {}

 private:
  std::string path_;
  bool owns_top_ = true;
};

/// A whole file's bytes; throws when it cannot be read.
std::string ReadFile(const std::string& path);

/// Whether this process could take the file for itself alone now, as a run takes the files it
/// writes: false while anyone, this process included, holds it so.
bool CanLock(const std::string& path);

/// Bytes that look like audio and hold no "TAG" anywhere.
std::string AudioBytes(size_t size, unsigned seed = 1);

/// The 128 bytes a tag of these texts holds, written out the long way.
std::string ExpectedTag(const std::string& title, const std::string& artist,
                        const std::string& album);

}  // namespace scan_test
