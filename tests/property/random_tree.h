#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace property_test {

/// One entry of a directory of a generated world.
struct Entry {
  enum class Kind { kDirectory, kDirectoryLink, kFile, kFileLink };
  Kind kind;
  std::string name;  // raw bytes: spaces, accents, invalid UTF-8, leading dots
  int target;        // directories and their links: index in World::dirs; else in World::files
};

struct Directory {
  std::string path;  // absolute, real (no link on the way), without a final "/"
  std::vector<Entry> entries;
};

struct File {
  std::string path;   // absolute and real
  std::string bytes;  // what it holds before any scan
};

/// A generated tree and its surroundings. Links may point at any directory: back to the start or
/// above it, to a sibling, or out to a directory beside the start that only links reach.
struct World {
  static constexpr int kTop = 0;     // a temporary directory above the start; holds the journals
  static constexpr int kStart = 1;   // where the scan starts
  static constexpr int kBeside = 2;  // next to the start

  std::vector<Directory> dirs;  // a directory comes after the one it lies in
  std::vector<File> files;
};

/// Plans a small random world below top (an existing empty directory); touches no disk.
World GenerateWorld(uint64_t seed, const std::string& top);

/// Creates the world's directories, files and links on disk.
void Materialize(const World& world);

/// An MP3 file met by a walk, through the path it was reached by.
struct Meeting {
  int file;
  std::string dir;  // as the walk spells it: the start path and one name and "/" per level
  std::string name;
  std::string title;  // the texts a journal line shows: neither converted nor cut
  std::string artist;
  std::string album;
  bool through_link = false;  // a link to the file: never opened
};

/// What a walk from the start does, whatever order the file system lists entries in.
struct ExpectedWalk {
  int32_t dir_count = 0;
  std::vector<Meeting> meetings;
};

/// Walks the world's plan in the order the disk lists each directory: subdirectories and links to
/// directories are counted, and entered unless the directory is the top or was entered before.
ExpectedWalk WalkPlan(const World& world);

}  // namespace property_test
