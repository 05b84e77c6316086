#include "scan/tags/tag_decision.h"

#include <optional>
#include <string_view>

#include "scan/record/tag_batch.h"
#include "scan/system/io_status.h"

namespace scan {
namespace {

// The I/O code of a file another holder keeps: a refused lock, or on Windows a sharing violation
// at the open.
constexpr int kSharingViolation = 32;

// A failed step of a look at a file's end, raised where the run would have met it.
void Raise(int code) {
  SetIoFailure(code);
  CheckIo();
}

// What the look at a file's end decides before anything is written: a file the run cannot have,
// one already tagged, or none: one to tag, still open. A failed step is raised where the run
// would meet it.
std::optional<Outcome> Decide(EndCheck& check) {
  using Step = EndCheck::Step;
  if (check.step == Step::kUnlocked) ReadEnd(check);
  switch (check.step) {
    case Step::kNotAFile:
    case Step::kLockRefused:
      return Outcome::kNoAccess;
    case Step::kOpenFailed:
    case Step::kSeekFailed:
    case Step::kReadFailed:
      Raise(check.code);
      break;
    case Step::kUnlocked:
    case Step::kRead:
      break;
  }
  if (IsTagMarker(std::string_view(check.last.data(), check.last.size()))) {
    check.file.Close();
    CheckIo();
    return Outcome::kAlreadyTagged;
  }
  return std::nullopt;
}

}  // namespace

bool Held(const EndCheck& check) {
  return check.step == EndCheck::Step::kLockRefused ||
         (check.step == EndCheck::Step::kOpenFailed && check.code == kSharingViolation);
}

bool WaitsForTag(const EndCheck& check, const TagBatch& tags) {
  if (tags.empty()) return false;
  if (Held(check)) return true;
  const bool opened_unlocked = !check.locked && check.step != EndCheck::Step::kNotAFile &&
                               check.step != EndCheck::Step::kOpenFailed;
  return opened_unlocked && tags.Holds(check.file.Id());
}

bool AsLooked(EndCheck& check) {
  using Step = EndCheck::Step;
  if (check.step == Step::kUnlocked) return true;  // its end is read at its turn
  if (check.step == Step::kRead && check.file.Unchanged(check.size)) return true;
  TakeIoStatus();
  return false;
}

Outcome TagChecked(EndCheck& check, const Id3v1Tag& tag, int64_t& tag_at) {
  if (std::optional<Outcome> outcome = Decide(check)) return *outcome;
  // A run stopped in the middle of this append left the tag's first bytes: they go when the tag
  // is written, and the whole tag follows, rather than stay in the audio for good.
  std::string_view end(check.last.data(), check.last.size());
  tag_at = check.size - static_cast<int64_t>(TornTagLength(end, tag));
  return Outcome::kTagged;
}

Outcome Foresee(EndCheck& check, std::unordered_set<FileId, FileIdHash>& foreseen) {
  if (std::optional<Outcome> outcome = Decide(check)) return *outcome;
  const bool tagged_before = !foreseen.insert(check.file.Id()).second;
  check.file.Close();
  CheckIo();
  return tagged_before ? Outcome::kAlreadyTagged : Outcome::kTagged;
}

}  // namespace scan
