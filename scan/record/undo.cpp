#include "scan/record/undo.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/system/file_system.h"
#include "scan/system/io_status.h"
#include "scan/tags/id3v1_tag.h"
#include "scan/tags/tag_text.h"

namespace scan {
namespace {

// How far before the end a tag with bytes after it is still looked for.
constexpr int64_t kSearchedTail = 64 * 1024;

// The file a journal line or a record entry names, opened and held for the undo; an outcome when it
// cannot be.
std::optional<UndoOutcome> OpenHeld(const DirectoryEnumeration& folder, std::string_view name,
                                    BinaryFile& file) {
  if (!folder.Id()) return UndoOutcome::kMissing;
  switch (file.Open(folder, name)) {
    case OpenResult::kNotAFile:
      return UndoOutcome::kNotRegular;
    case OpenResult::kFailed: {
      constexpr int kFileNotFound = 2;
      const int code = TakeIoStatus();
      if (code == kFileNotFound) return UndoOutcome::kMissing;
      SetIoFailure(code);
      return UndoOutcome::kFailed;
    }
    case OpenResult::kOpened:
      break;
  }
  file.Lock();
  if (TakeIoStatus() != 0) return UndoOutcome::kBusy;
  return std::nullopt;
}

}  // namespace

UndoOutcome UndoRecorded(const RecordedTag& recorded, bool dry_run, FileSystemSync* synced) {
  const DirectoryEnumeration folder{recorded.folder};
  BinaryFile file;
  if (std::optional<UndoOutcome> outcome = OpenHeld(folder, recorded.name, file)) {
    return *outcome;
  }
  const int64_t size = file.Size();
  if (size < 0) return UndoOutcome::kFailed;
  if (size <= recorded.size) return UndoOutcome::kAlreadyGone;
  const int64_t after_size = std::min<int64_t>(size - recorded.size, kTagSize);
  std::string after(static_cast<size_t>(after_size), '\0');
  file.Seek(recorded.size);
  file.Read(after.data(), after.size());
  if (IoStatusPending()) return UndoOutcome::kFailed;
  const TagEnd end = ClassifyTagEnd(after, recorded.tag, recorded.size);
  if (size - recorded.size > static_cast<int64_t>(kTagSize)) {
    return end == TagEnd::kWhole && recorded.own ? UndoOutcome::kChangedSince
                                                 : UndoOutcome::kAlreadyGone;
  }
  if (end == TagEnd::kOther || (end == TagEnd::kWhole && !recorded.own)) {
    return UndoOutcome::kAlreadyGone;
  }
  // Another file saved under the name since (its end the same tag, or zeros): left as it is.
  const bool proven = HoldsProvenBytes(file, recorded);
  if (IoStatusPending()) return UndoOutcome::kFailed;
  if (!proven) return UndoOutcome::kReplaced;
  if (!dry_run) {
    file.Truncate(recorded.size);
    if (synced) synced->Note(folder, file);
    file.Close();
    if (IoStatusPending()) return UndoOutcome::kFailed;
  }
  return UndoOutcome::kRemoved;
}

void UndoRun(const std::vector<std::string_view>& lines, bool record_names_lines,
             const std::vector<RecordedTag>& recorded, bool dry_run, UndoReport& report) {
  // The record's own entries by path: it knows the size each tag went after.
  FileSystemSync synced;
  std::unordered_map<std::string, const RecordedTag*> own;
  for (const RecordedTag& tag : recorded) {
    if (tag.own) own.emplace(tag.folder + tag.name, &tag);
  }
  const size_t total = lines.size() + recorded.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    report.Progress(i, total);
    std::optional<JournalLine> line = ParseJournalLine(lines[i]);
    if (!line) {
      report.Unreadable(i + 2, lines[i]);
      continue;
    }
    if (!line->error.empty()) continue;  // no tag of this run's there
    const std::string path = std::string(line->folder) + std::string(line->name);
    auto found = own.find(path);
    UndoOutcome outcome;
    if (found != own.end()) {
      outcome = UndoRecorded(*found->second, dry_run, &synced);
      own.erase(found);
    } else if (!record_names_lines) {
      // A journal the record does not name (kept from before runs made one, or left by a run that
      // failed at its start): its line is all there is.
      outcome = UndoTag(*line, dry_run, &synced);
    } else {
      // The record names every tag its run appended before appending it: a line it does not
      // name is an older run's, whose journal this one replaced in the middle.
      continue;
    }
    report.Done(path, outcome, true);
  }
  for (size_t i = 0; i < recorded.size(); ++i) {
    report.Progress(lines.size() + i, total);
    const RecordedTag& tag = recorded[i];
    const std::string path = tag.folder + tag.name;
    // Those the journal named are done.
    if (tag.own && own.find(path) == own.end()) continue;
    const UndoOutcome outcome = UndoRecorded(tag, dry_run, &synced);
    // A tag the run was about to write when it stopped, and never wrote, is no news.
    if (outcome == UndoOutcome::kAlreadyGone || outcome == UndoOutcome::kMissing) continue;
    report.Done(path, outcome, false);
  }
  // The undo is done once what it cut is on the disk.
  if (!dry_run) synced.SyncAll();
}

UndoOutcome UndoTag(const JournalLine& line, bool dry_run, FileSystemSync* synced) {
  // The tag exactly as the run rendered it from the same texts.
  const Id3v1Tag rendered =
      RenderId3v1Tag(ToTagText(line.title), ToTagText(line.artist), ToTagText(line.album));
  const std::string_view tag(rendered.data(), rendered.size());

  const DirectoryEnumeration folder{std::string(line.folder)};
  BinaryFile file;
  if (std::optional<UndoOutcome> outcome = OpenHeld(folder, line.name, file)) {
    return *outcome;
  }

  const int64_t size = file.Size();
  if (size < 0) return UndoOutcome::kFailed;
  const int64_t tail = std::min(size, kSearchedTail);
  std::vector<char> bytes(static_cast<size_t>(tail));
  file.Seek(size - tail);
  file.Read(bytes.data(), bytes.size());
  if (IoStatusPending()) return UndoOutcome::kFailed;
  const std::string_view end(bytes.data(), bytes.size());

  if (!end.ends_with(tag)) {
    return end.find(tag) != std::string_view::npos ? UndoOutcome::kChangedSince
                                                   : UndoOutcome::kAlreadyGone;
  }
  if (!dry_run) {
    file.Truncate(size - static_cast<int64_t>(kTagSize));
    if (synced) synced->Note(folder, file);
    file.Close();
    if (IoStatusPending()) return UndoOutcome::kFailed;
  }
  return UndoOutcome::kRemoved;
}

}  // namespace scan
