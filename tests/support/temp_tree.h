#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scan_test {

/// A real directory under /tmp that the test fills and that is removed afterwards.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// Absolute path of the tree's top, without a final "/".
  const std::string& path() const { return path_; }
  std::string At(const std::string& relative) const { return path_ + "/" + relative; }

  /// Writes a file, creating the folders above it; returns its absolute path.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  std::string MakeDir(const std::string& relative) const;
  void Symlink(const std::string& target, const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  /// Hands the whole tree to an unprivileged user, so a child can run there without root.
  void GiveTo(unsigned uid, unsigned gid) const;

 private:
  std::string path_;
};

/// A whole file's bytes; throws when it cannot be read.
std::string ReadFile(const std::string& path);

/// A journal's text cut into lines at CR LF, the header line first; none for an empty text.
std::vector<std::string> JournalTextLines(const std::string& text);

/// Bytes that look like audio and hold no "TAG" anywhere.
std::string AudioBytes(size_t size, unsigned seed = 1);

/// The 128 bytes a tag of these texts holds, written out the long way.
std::string ExpectedTag(const std::string& title, const std::string& artist,
                        const std::string& album);

inline constexpr unsigned kNobody = 65534;

/// Runs body in a child process, as the unprivileged user kNobody when we are root, so that
/// permissions hold. Returns the child's result (0..255), or -1 if it died.
int RunInUnprivilegedChild(const std::function<int()>& body);

/// In a child process: writes past bytes fail like a full disk (and no longer end the process).
/// The limit can be lifted again.
void LimitFileSize(unsigned long bytes);

/// Runs body in a child process as the same user; its result (0..255), or -1 if it died.
int RunInChild(const std::function<int()>& body);

/// Runs body in a child process, unprivileged as above if asked; the child's raw wait status.
int ChildWaitStatus(const std::function<int()>& body, bool unprivileged = false);

}  // namespace scan_test
