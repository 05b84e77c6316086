#pragma once

#include <cstdint>
#include <string>

namespace bench {

/// What a generated collection holds.
struct TreeStats {
  int64_t mp3_files = 0;
  int64_t tagged_files = 0;  // MP3 files that already end in an ID3v1 tag
  int64_t other_files = 0;
  int64_t directories = 0;  // below the root
  int64_t bytes = 0;
};

/// How the collection looks beyond its layout.
enum class TreeShape {
  kPlain,
  // As collections kept by players and rippers look: every track starts with an ID3v2 tag, a
  // third already end in an ID3v1 tag, every album has its covers and a bonus track named in
  // upper case (".MP3", which the run passes over).
  kAsUsersHaveThem,
};

/// Writes a music collection of mp3_files tracks below root (which must not exist yet), laid out
/// as artist/album/track, 20 tracks to an album and 10 albums to an artist. Names hold spaces and
/// accents in UTF-8 (a few are outside Latin-1, some titles are longer than 30 bytes); tracks are
/// 8 to 32 KB of MPEG frames; about one in ten already ends in an ID3v1 tag; a few covers,
/// playlists and notes lie beside them. The same count always gives the same bytes.
TreeStats GenerateTree(const std::string& root, int64_t mp3_files,
                       TreeShape shape = TreeShape::kPlain);

/// Copies a tree of directories and regular files.
void CopyTree(const std::string& from, const std::string& to);

void RemoveTree(const std::string& root);

/// A new empty directory under base, named after prefix.
std::string MakeTempDir(const std::string& base, const std::string& prefix);

/// A temporary directory removed with everything in it when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir(const std::string& base, const std::string& prefix)
      : path_(MakeTempDir(base, prefix)) {}
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
