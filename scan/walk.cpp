#include "scan/walk.h"

#include <algorithm>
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

// Keeps a directory on the walk's path for as long as it is being listed.
class OnWalkPath {
 public:
  OnWalkPath(std::vector<FileId>& path, FileId id) : path_(path) { path_.push_back(id); }
  ~OnWalkPath() { path_.pop_back(); }
  OnWalkPath(const OnWalkPath&) = delete;
  OnWalkPath& operator=(const OnWalkPath&) = delete;

 private:
  std::vector<FileId>& path_;
};

// The directories above the start directory, so that a link back to one of them is not walked.
std::vector<FileId> AncestorsOf(const std::string& start) {
  std::vector<FileId> ancestors;
  std::optional<FileId> child = DirectoryId(start);
  std::string up = start;
  while (child) {
    up += "../";
    std::optional<FileId> parent = DirectoryId(up);
    if (!parent || *parent == *child) break;  // the root is its own parent
    ancestors.push_back(*parent);
    child = parent;
  }
  return ancestors;
}

// A checked step: pieces of one journal field are written, then the status is looked at.
void WriteChecked(Journal& journal, std::string_view text, std::string_view separator) {
  journal.WritePiece(text);
  journal.WritePiece(separator);
  CheckIo();
}

// Appends the tag to a file that has none. Either the whole tag is written or the file is cut
// back to what it was: a failed append never leaves part of a tag behind. False when the file
// cannot be opened for appending.
bool AppendTag(const std::string& path, const Id3v1Tag& tag) {
  TextFile file;
  file.Append(path);
  if (TakeIoStatus() != 0) return false;
  try {
    file.Write(std::string_view(tag.data(), tag.size()));
    CheckIo();
    file.Close();
    CheckIo();
  } catch (...) {
    file.RestoreAndClose();
    throw;
  }
  return true;
}

}  // namespace

std::string StartPath(const StatusDisplay& display) { return display.CurrentDirectory() + "/"; }

void StartWalk(RunState& state, StatusDisplay& display) {
  state.DirDepth = 0;
  std::string start = StartPath(display);
  state.walk_path = AncestorsOf(start);
  WalkDirectory(state, display, start);
}

void WalkDirectory(RunState& state, StatusDisplay& display, const std::string& dir) {
  // The walk never sets the current directory back: after a run it is the last one entered.
  SetCurrentDir(dir);
  if (TakeIoStatus() != 0) return;
  std::optional<FileId> id = DirectoryId(".");
  if (!id ||
      std::find(state.walk_path.begin(), state.walk_path.end(), *id) != state.walk_path.end()) {
    return;
  }
  OnWalkPath on_path(state.walk_path, *id);

  DirectoryEnumeration entries(dir);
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
          child.assign(dir).append(entry.name).append("/");
          WalkDirectory(state, display, child);
          --state.DirDepth;
        }
      }
    } else if (IsMp3Name(entry.name)) {
      TagMp3File(state, dir, entry.name);
    }
    ShowCounters(state, display);
  }
}

void TagMp3File(RunState& state, const std::string& dir, std::string_view name) {
  // Files in the start directory have no folder names of their own; those one level down have
  // no artist folder.
  std::string_view title = name.substr(0, name.size() - 4);
  std::string_view artist;
  std::string_view album;
  if (state.DirDepth >= 2) artist = state.DirNames[state.DirDepth - 1];
  if (state.DirDepth >= 1) album = state.DirNames[state.DirDepth];
  Journal& journal = state.Journal;

  WriteChecked(journal, dir, "/");
  WriteChecked(journal, name, "/");

  Id3v1Tag tag = RenderId3v1Tag(ToTagText(title), ToTagText(artist), ToTagText(album));
  std::string path = dir + std::string(name);

  // Opened for reading and writing even to look: a file we could not tag fails here already.
  char marker[3];
  BinaryFile file;
  file.Open(path);
  CheckIo();
  int64_t size = file.Size();
  CheckIo();
  file.Seek(size - static_cast<int64_t>(kTagSize));
  CheckIo();
  file.Read(marker, sizeof marker);
  CheckIo();
  file.Close();
  CheckIo();

  if (IsTagMarker(marker)) {
    WriteChecked(journal, "deja id", "/");
  } else if (!AppendTag(path, tag)) {
    WriteChecked(journal, "acces fichier", "/");
  } else {
    ++state.TaggedCount;
    WriteChecked(journal, "", "/");
  }
  ++state.Mp3Count;

  journal.WritePiece(title);
  journal.WritePiece("/");
  journal.WritePiece(artist);
  journal.WritePiece("/");
  journal.WriteLastPiece(album);
  CheckIo();
}

}  // namespace scan
