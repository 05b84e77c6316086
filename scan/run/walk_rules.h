#pragma once

// Which entries a walk counts, enters and tags, and how a folder's path is made. The run's walk
// and the listing ahead of it (work_ahead.h) both go by them: the listing must meet the same
// folders, in the same order, as the run it works for.

#include <string>
#include <string_view>

#include "scan/system/file_system.h"

namespace scan {

/// The deepest level a walk enters, the start folder's being 0: the folder names down to it are
/// kept for the tags.
inline constexpr int kMaxDirDepth = 100;

/// The files a run tags: names ending in ".mp3" exactly.
inline bool IsMp3Name(std::string_view name) { return name.ends_with(".mp3"); }

/// What a walk does with an entry of a folder.
enum class EntryStep {
  kPass,   // "." and "..", and files other than MP3 files
  kCount,  // a folder deeper than the names kept: counted, and skipped like one not entered
  kEnter,  // a folder counted and walked
  kTag,    // an MP3 file
};

/// What a walk does with the entry name of a folder at depth.
inline EntryStep StepFor(bool is_directory, std::string_view name, int depth) {
  if (!is_directory) return IsMp3Name(name) ? EntryStep::kTag : EntryStep::kPass;
  if (name == "." || name == "..") return EntryStep::kPass;
  return depth < kMaxDirDepth ? EntryStep::kEnter : EntryStep::kCount;
}

/// The path of the folder name within folder; both end in the path separator.
inline std::string ChildPath(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + name.size() + kPathSeparator.size());
  path.append(folder).append(name).append(kPathSeparator);
  return path;
}

}  // namespace scan
