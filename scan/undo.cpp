/*
 * Takes a run's tag back off a file by rendering the same tag again from the journal's texts and
 * comparing it with the file's last bytes. The file is opened through its folder, locked, read and
 * only then cut, so the comparison and the cut happen under one lock. A dry run makes the same
 * checks and stops before the cut.
 */
#include "scan/undo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/id3v1_tag.h"
#include "scan/io_status.h"
#include "scan/journal.h"
#include "scan/tag_text.h"

namespace scan {
namespace {

// How far before the end a tag with bytes after it is still looked for.
constexpr int64_t kSearchedTail = 64 * 1024;

}  // namespace

UndoOutcome UndoTag(const JournalLine& line, bool dry_run) {
  // The tag exactly as the run rendered it from the same texts.
  const Id3v1Tag rendered =
      RenderId3v1Tag(ToTagText(line.title), ToTagText(line.artist), ToTagText(line.album));
  const std::string_view tag(rendered.data(), rendered.size());

  DirectoryEnumeration folder{std::string(line.folder)};
  if (!folder.Id()) return UndoOutcome::kMissing;
  BinaryFile file;
  switch (file.Open(folder, line.name)) {
    case OpenResult::kNotAFile:
      return UndoOutcome::kNotRegular;
    case OpenResult::kFailed: {
      constexpr int kFileNotFound = 2;
      const int code = TakeIoStatus();
      if (code == kFileNotFound) return UndoOutcome::kMissing;
      // TakeIoStatus took the code away; it is put back for the caller to read with kFailed.
      SetIoFailure(code);
      return UndoOutcome::kFailed;
    }
    case OpenResult::kOpened:
      break;
  }
  file.Lock();
  if (TakeIoStatus() != 0) return UndoOutcome::kBusy;

  const int64_t size = file.Size();
  if (size < 0) return UndoOutcome::kFailed;
  // A file shorter than the searched tail is read whole, from offset 0.
  const int64_t tail = std::min(size, kSearchedTail);
  std::vector<char> bytes(static_cast<size_t>(tail));
  file.Seek(size - tail);
  file.Read(bytes.data(), bytes.size());
  // One check covers both the seek and the read, before the bytes are compared.
  if (IoStatusPending()) return UndoOutcome::kFailed;
  const std::string_view end(bytes.data(), bytes.size());

  if (!end.ends_with(tag)) {
    // Only the tail was read: a tag followed by more bytes than that counts as already gone.
    return end.find(tag) != std::string_view::npos ? UndoOutcome::kChangedSince
                                                   : UndoOutcome::kAlreadyGone;
  }
  if (!dry_run) {
    file.Truncate(size - static_cast<int64_t>(kTagSize));
    file.Close();
    if (IoStatusPending()) return UndoOutcome::kFailed;
  }
  return UndoOutcome::kRemoved;
}

}  // namespace scan
