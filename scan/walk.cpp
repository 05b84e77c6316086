#include "scan/walk.h"

#include <charconv>

#include "scan/file_system.h"
#include "scan/id3v1_tag.h"
#include "scan/io_status.h"
#include "scan/run_scan.h"
#include "scan/status_display.h"
#include "scan/tag_text.h"

namespace scan {
namespace {

bool IsMp3Name(std::string_view name) { return name.ends_with(".mp3"); }

void ShowNumber(StatusDisplay& display, Control label, int32_t value) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  display.SetText(label, std::string_view(digits, end - digits));
}

void ShowCounters(const RunState& state, StatusDisplay& display) {
  ShowNumber(display, Control::kLabel4, state.DirCount);
  ShowNumber(display, Control::kLabel7, state.TaggedCount);
  ShowNumber(display, Control::kLabel5, state.Mp3Count);
  display.RepaintNow();
}

// The directories above the start directory: a link back up to one of them would walk outside
// the collection.
void AddAncestorsOf(const std::string& start, RunState& state) {
  std::optional<FileId> child = DirectoryId(start);
  std::string up = start;
  while (child) {
    up.append("..").append(kPathSeparator);
    std::optional<FileId> parent = DirectoryId(up);
    if (!parent || *parent == *child) break;  // the root is its own parent
    state.entered.insert(*parent);
    child = parent;
  }
}

// Looks at the end of the file and appends the tag unless there is one, all under the file's
// lock, so that another run cannot tag it between the look and the append.
Outcome CheckAndTag(const DirectoryEnumeration& folder, const DirEntry& entry,
                    const Id3v1Tag& tag) {
  // Links and special files are never opened: writing through a link would change a file
  // elsewhere, under names that are not its own.
  BinaryFile file;
  if (!entry.is_regular_file || !file.Open(folder, entry.name)) return Outcome::kNoAccess;
  CheckIo();
  file.Lock();
  if (TakeIoStatus() != 0) return Outcome::kNoAccess;

  const int64_t size = file.SeekFromEnd(static_cast<int64_t>(kTagSize));
  CheckIo();
  char last[kTagSize];
  file.Read(last, sizeof last);
  CheckIo();
  std::string_view end(last, sizeof last);

  if (IsTagMarker(end)) {
    file.Close();
    CheckIo();
    return Outcome::kAlreadyTagged;
  }
  // A run stopped in the middle of this append left the tag's first bytes: they go, and the
  // whole tag follows, rather than stay in the audio for good.
  if (size_t torn = TornTagLength(end, tag); torn > 0) {
    file.Truncate(size - static_cast<int64_t>(torn));
    CheckIo();
  }
  file.Append(std::string_view(tag.data(), tag.size()));
  CheckIo();
  file.Close();
  CheckIo();
  return Outcome::kTagged;
}

}  // namespace

std::string StartPath(const StatusDisplay& display) {
  return display.CurrentDirectory() + std::string(kPathSeparator);
}

void StartWalk(RunState& state, StatusDisplay& display) {
  state.DirDepth = 0;
  std::string start = StartPath(display);
  state.entered.clear();
  AddAncestorsOf(start, state);
  WalkDirectory(state, display, start);
}

void WalkDirectory(RunState& state, StatusDisplay& display, const std::string& dir) {
  // The walk never sets the current directory back: after a run it is the last one entered.
  SetCurrentDir(dir);
  if (TakeIoStatus() != 0) return;
  DirectoryEnumeration entries(dir);
  // Each directory once per run, however many links lead to it; the start directory is walked
  // even when it is one of its own ancestors, mounted again below itself.
  std::optional<FileId> id = entries.Id();
  if (!id) return;
  if (!state.entered.insert(*id).second && state.DirDepth > 0) return;

  DirEntry entry;
  std::string child;
  while (entries.Next(entry)) {
    if (entry.is_directory) {
      if (entry.name != "." && entry.name != "..") {
        ++state.DirCount;
        // Deeper than the names kept: counted, and skipped like a directory that cannot be
        // entered.
        if (state.DirDepth < kMaxDirDepth) {
          ++state.DirDepth;
          state.DirNames[state.DirDepth] = entry.name;
          child.assign(dir).append(entry.name).append(kPathSeparator);
          WalkDirectory(state, display, child);
          --state.DirDepth;
        }
      }
    } else if (IsMp3Name(entry.name)) {
      TagMp3File(state, dir, entries, entry);
    }
    ShowCounters(state, display);
    if (TerminationGuard::Requested()) throw RunInterrupted();
  }
}

void TagMp3File(RunState& state, const std::string& dir, const DirectoryEnumeration& folder,
                const DirEntry& entry) {
  // Files in the start directory have no folder names of their own; those one level down have
  // no artist folder.
  std::string_view name = entry.name;
  std::string_view title = name.substr(0, name.size() - 4);
  std::string_view artist;
  std::string_view album;
  if (state.DirDepth >= 2) artist = state.DirNames[state.DirDepth - 1];
  if (state.DirDepth >= 1) album = state.DirNames[state.DirDepth];
  Journal& journal = state.Journal;

  journal.WriteFolder(dir);
  CheckIo();
  journal.WriteFileName(name);
  CheckIo();

  Id3v1Tag tag = RenderId3v1Tag(ToTagText(title), ToTagText(artist), ToTagText(album));
  Outcome outcome = CheckAndTag(folder, entry, tag);
  if (outcome == Outcome::kTagged) ++state.TaggedCount;
  journal.WriteOutcome(outcome);
  CheckIo();
  ++state.Mp3Count;

  journal.WriteNames(title, artist, album);
  CheckIo();
}

}  // namespace scan
