#include "scan/run/walk.h"

#include <charconv>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "scan/record/run_record.h"
#include "scan/record/tag_batch.h"
#include "scan/run/ahead_policy.h"
#include "scan/run/run_state.h"
#include "scan/run/status_display.h"
#include "scan/run/walk_rules.h"
#include "scan/run/work_ahead.h"
#include "scan/system/file_system.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "scan/system/termination_guard.h"
#include "scan/tags/end_check.h"
#include "scan/tags/id3v1_tag.h"
#include "scan/tags/tag_decision.h"
#include "scan/tags/tag_text.h"

namespace scan {
namespace {

void ShowNumber(StatusDisplay& display, Control label, int32_t value) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  display.SetText(label, std::string_view(digits, end - digits));
}

void ShowCounters(const ShownCounters& counters, StatusDisplay& display) {
  ShowNumber(display, Control::kLabel4, counters.dirs);
  ShowNumber(display, Control::kLabel7, counters.tagged);
  ShowNumber(display, Control::kLabel5, counters.files);
  display.RepaintNow();
}

void ShowCounters(RunState& state, StatusDisplay& display) {
  state.Shown = ShownCounters{state.DirCount, state.Mp3Count, state.TaggedCount};
  ShowCounters(state.Shown, display);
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

// One walk: the folders being listed, and what is done ahead of the run once it pays.
class Walk {
 public:
  Walk(RunState& state, StatusDisplay& display) : state_(state), display_(display) {}

  void Directory(const std::string& dir, bool listed_ahead);

 private:
  struct Level {
    std::shared_ptr<DirectoryEnumeration> listing;
    std::string path;
    bool listed_ahead;
  };

  // An entry of a folder being walked. Listed ahead, it comes with its name and, for an MP3
  // file, the look at its end begun there; its name stays valid until the next entry is taken.
  struct Entry {
    DirEntry entry;
    Lookahead::Item ahead;
  };

  // Enters dir, its listing the walk's innermost level; false when the walk does not go in: it
  // cannot be entered, or this run has been in it before.
  bool Enter(const std::string& dir, bool listed_ahead);
  // The next entry of the folder at level, from the listing ahead or the walk's own; false at
  // its end.
  bool NextEntry(size_t level, Entry& next);
  void StartAhead();
  // A preview only looks.
  Access FileAccess() const { return state_.preview ? Access::kRead : Access::kWrite; }
  // The tagging step of one MP3 file: its journal line, and its tag decided on.
  void TagMp3File(const std::string& dir, const DirectoryEnumeration& folder, const DirEntry& entry,
                  Lookahead::Check* ahead);
  // The file's end as it is at its turn: the look begun ahead while what it saw still holds, or
  // one made now, kept in here.
  EndCheck* EndAtTurn(const DirectoryEnumeration& folder, const DirEntry& entry,
                      Lookahead::Check* ahead, std::optional<EndCheck>& here);
  void Mend(const std::string& dir, std::string_view name, EndCheck& check);

  RunState& state_;
  StatusDisplay& display_;
  std::vector<Level> levels_;
  SlowEndTimer timer_;
  std::unique_ptr<Lookahead> ahead_;
  bool ahead_refused_ = false;
};

void Walk::Directory(const std::string& dir, bool listed_ahead) {
  if (!Enter(dir, listed_ahead)) return;
  const size_t level = levels_.size() - 1;
  Entry next;
  while (true) {
    if (!ahead_ && !ahead_refused_ && StartsAhead(state_.work_ahead, timer_)) StartAhead();
    if (!NextEntry(level, next)) break;
    const DirEntry& entry = next.entry;
    switch (StepFor(entry.is_directory, entry.name, state_.DirDepth)) {
      case EntryStep::kEnter:
        ++state_.DirCount;
        ++state_.DirDepth;
        state_.DirNames[state_.DirDepth] = entry.name;
        Directory(ChildPath(dir, entry.name), levels_[level].listed_ahead);
        --state_.DirDepth;
        break;
      case EntryStep::kCount:
        ++state_.DirCount;
        break;
      case EntryStep::kTag:
        TagMp3File(dir, *levels_[level].listing, entry, next.ahead.check.get());
        break;
      case EntryStep::kPass:
        break;
    }
    ShowCounters(state_, display_);
    if (!state_.Tags.empty()) CommitTags(state_, display_, false);
    if (TerminationGuard::Requested()) throw RunInterrupted();
  }
  levels_.pop_back();
}

bool Walk::Enter(const std::string& dir, bool listed_ahead) {
  std::optional<Lookahead::Item> start;
  if (listed_ahead) start = ahead_->TakeDirStart(dir);
  // Left as listed ahead when the run does not go in after all.
  auto leave = [&] {
    if (start) ahead_->SkipDir();
    return false;
  };
  // The walk never sets the current directory back: after a run it is the last one entered.
  SetCurrentDir(dir);
  if (TakeIoStatus() != 0) return leave();
  std::shared_ptr<DirectoryEnumeration> listing;
  std::optional<FileId> id;
  if (start) {
    listing = start->listing;
    id = start->id;
  } else {
    listing = std::make_shared<DirectoryEnumeration>(dir);
    id = listing->Id();
  }
  // Each directory once per run, however many links lead to it; the start directory is walked
  // even when it is one of its own ancestors, mounted again below itself.
  if (!id) return leave();
  if (!state_.entered.insert(*id).second && state_.DirDepth > 0) return leave();
  levels_.push_back(Level{listing, dir, start.has_value()});
  return true;
}

bool Walk::NextEntry(size_t level, Entry& next) {
  if (!levels_[level].listed_ahead) {
    if (!levels_[level].listing->Next(next.entry)) return false;
    next.ahead.check.reset();
    return true;
  }
  next.ahead = ahead_->Next();
  // A folder listed ahead that this walk did not take (it never should) is passed over.
  while (next.ahead.kind == Lookahead::Item::Kind::kDirStart) {
    ahead_->SkipDir();
    next.ahead = ahead_->Next();
  }
  if (next.ahead.kind == Lookahead::Item::Kind::kDirEnd) return false;
  next.entry.name = next.ahead.name;
  next.entry.is_directory = next.ahead.is_directory;
  next.entry.is_regular_file = next.ahead.is_regular_file;
  return true;
}

void Walk::StartAhead() {
  std::vector<Lookahead::Level> levels;
  for (const Level& level : levels_) levels.push_back(Lookahead::Level{level.listing, level.path});
  try {
    ahead_ = std::make_unique<Lookahead>(std::move(levels), state_.DirDepth, state_.entered,
                                         FileAccess());
  } catch (const std::system_error&) {
    // No threads to be had (a process limit reached), or too few files left to open ahead (a low
    // open-file limit): the run goes on one file after another.
    ahead_refused_ = true;
    return;
  }
  for (Level& level : levels_) level.listed_ahead = true;
  // Where looks pay to be made ahead, so does closing the files tagged beside the walk.
  state_.Tags.OverlapCloses();
}

EndCheck* Walk::EndAtTurn(const DirectoryEnumeration& folder, const DirEntry& entry,
                          Lookahead::Check* ahead, std::optional<EndCheck>& here) {
  if (ahead) {
    // None: the look was given up with the others; this file is looked at here.
    EndCheck* check = ahead_->Await(*ahead);
    const bool waits = check && WaitsForTag(*check, state_.Tags);
    if (check && !waits && !Held(*check)) {
      if (AsLooked(*check)) return check;
      // Another program changed the file after the look: it is looked at again, as it is now.
      check->file.Close();
      TakeIoStatus();
    }
    if (waits) {
      check->file.Close();
      TakeIoStatus();
      CommitTags(state_, display_);
    }
  }
  // Looked at here, and again for each of these once at most, until what is found stands.
  bool tag_waited = false;     // the file's own tag waits in the batch: it goes in first
  bool ahead_dropped = false;  // the looks ahead are given up: they may hold the file, or the
                               // descriptors
  for (bool first = true;; first = false) {
    // The first look tells whether looks pay to be made ahead.
    const bool timed = first && !ahead_ && timer_.Wanted();
    const auto began = timed ? SlowEndTimer::Clock::now() : SlowEndTimer::Clock::time_point{};
    here.emplace();
    CheckEnd(folder, entry.name, entry.is_regular_file, true, FileAccess(), *here);
    if (timed) timer_.Add(SlowEndTimer::Clock::now() - began);
    if (!tag_waited && WaitsForTag(*here, state_.Tags)) {
      tag_waited = true;
      here.reset();  // closes it
      CommitTags(state_, display_);
      continue;
    }
    // The holder may be a look further on at this very file under another name (a hard link),
    // whatever became of the look ahead at this name: given up, refused, or let go because the
    // file changed since. A holder that let go meanwhile (a look at an earlier name, done with at
    // its turn) costs no looks ahead. And the files opened ahead may be what took the last
    // descriptors; a limit the run meets without them still ends it.
    const bool held_ahead = ahead && Held(*here);
    const bool no_file_left =
        ahead_ && here->step == EndCheck::Step::kOpenFailed && here->code == kTooManyOpenFiles;
    if (!ahead_dropped && (held_ahead || no_file_left)) {
      ahead_dropped = true;
      ahead_->DropAll();
      continue;
    }
    break;
  }
  return &*here;
}

// An earlier run cut off in the middle of this file's tag (a power cut) may have left part of the
// tag, or zeros where the system had not yet written it: the record that run made before the
// tag proves those bytes its own, and they go before the file is looked at as any other. The file
// may be met under the name recorded or, by its id, under another of its names.
void Walk::Mend(const std::string& dir, std::string_view name, EndCheck& check) {
  auto found = state_.Mends.find(dir + std::string(name));
  if (found == state_.Mends.end() && !state_.MendsById.empty() && check.file.Id() != FileId{}) {
    auto by_id = state_.MendsById.find(check.file.Id());
    if (by_id != state_.MendsById.end()) found = state_.Mends.find(by_id->second);
  }
  if (found == state_.Mends.end()) return;
  const std::vector<RecordedTag> recorded = std::move(found->second);
  state_.Mends.erase(found);
  if (check.step == EndCheck::Step::kUnlocked) ReadEnd(check);
  if (check.step != EndCheck::Step::kRead) return;  // stops the run, or skips the file, as before
  bool mended = false;
  for (const RecordedTag& tag : recorded) {
    const int64_t extra = check.size - tag.size;
    if (extra <= 0 || extra > static_cast<int64_t>(kTagSize)) continue;
    std::string_view after(check.last.data() + (kTagSize - static_cast<size_t>(extra)),
                           static_cast<size_t>(extra));
    if (ClassifyTagEnd(after, tag.tag, tag.size) != TagEnd::kCutShort) continue;
    const bool proven = HoldsProvenBytes(check.file, tag);
    CheckIo();
    if (!proven) continue;
    check.file.Truncate(tag.size);
    CheckIo();
    ReadEnd(check);
    mended = true;
    if (check.step != EndCheck::Step::kRead) return;
  }
  // A mend reaches the disk with this run's own record of the file: until then the earlier
  // record's entry stays. A file that did not prove the recorded one is left as it is.
  if (!mended) {
    state_.Tags.Note(RecordEntry::Kind::kResolved, recorded.front().folder, recorded.front().name);
  }
}

void Walk::TagMp3File(const std::string& dir, const DirectoryEnumeration& folder,
                      const DirEntry& entry, Lookahead::Check* ahead) {
  // Files in the start directory have no folder names of their own; those one level down have
  // no artist folder.
  std::string_view name = entry.name;
  std::string_view title = name.substr(0, name.size() - 4);
  std::string_view artist;
  std::string_view album;
  if (state_.DirDepth >= 2) artist = state_.DirNames[state_.DirDepth - 1];
  if (state_.DirDepth >= 1) album = state_.DirNames[state_.DirDepth];
  Id3v1Tag tag = RenderId3v1Tag(ToTagText(title), ToTagText(artist), ToTagText(album));
  std::optional<EndCheck> here;
  if (PreviewReport* preview = state_.preview) {
    Outcome outcome;
    try {
      outcome = Foresee(*EndAtTurn(folder, entry, ahead, here), state_.foreseen);
    } catch (const EInOutError& e) {
      preview->Failure(dir, name, e.code());
      throw;
    }
    if (outcome == Outcome::kTagged) ++state_.TaggedCount;
    ++state_.Mp3Count;
    preview->File(dir, name, outcome, tag);
    return;
  }

  Journal& journal = state_.Journal;
  journal.WriteFolder(dir);
  CheckIo();
  journal.WriteFileName(name);
  CheckIo();

  EndCheck& check = *EndAtTurn(folder, entry, ahead, here);
  if (!state_.Mends.empty()) Mend(dir, name, check);
  int64_t tag_at = 0;
  Outcome outcome = TagChecked(check, tag, tag_at);
  if (outcome == Outcome::kTagged) {
    // The bytes just before the tag, as read at the look: what proves the file in the record.
    const std::string_view before(check.last.data(),
                                  kTagSize - static_cast<size_t>(check.size - tag_at));
    const FileProof proof = ProveFile(check.file.Id(), before);
    state_.Tags.Add(std::move(check.file), folder, dir, name, check.size, tag_at, tag, proof,
                    state_.Shown, journal);
    ++state_.TaggedCount;
  }
  journal.WriteOutcome(outcome);
  CheckIo();
  ++state_.Mp3Count;

  journal.WriteNames(title, artist, album);
  CheckIo();
}

}  // namespace

std::string StartPath(const StatusDisplay& display) {
  return display.CurrentDirectory() + std::string(kPathSeparator);
}

void StartWalk(RunState& state, StatusDisplay& display, const std::string& start) {
  state.DirDepth = 0;
  state.entered.clear();
  AddAncestorsOf(start, state);
  WalkDirectory(state, display, start);
}

void CommitTags(RunState& state, StatusDisplay& display, bool all) {
  try {
    const int changed = all ? state.Tags.Commit(state.Journal) : state.Tags.Advance(state.Journal);
    if (changed > 0) {
      // Files another program changed before their tags went in were counted as tagged.
      state.TaggedCount -= changed;
      ShowCounters(state, display);
    }
  } catch (const EInOutError&) {
    // The counters the run showed when it came to the file that failed.
    state.Shown = state.Tags.failed_shown();
    ShowCounters(state.Shown, display);
    throw;
  }
}

void WalkDirectory(RunState& state, StatusDisplay& display, const std::string& dir) {
  Walk(state, display).Directory(dir, false);
  CommitTags(state, display);
}

}  // namespace scan
