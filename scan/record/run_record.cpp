/*
 * Writes and reads back the entries that note which files get a tag, and at what size.
 * AppendRecordEntry frames a payload with a head and a check sum; ReadEntry undoes this, and
 * RecordDecoder runs it over pieces of any length, ending at the first unsound entry.
 * RecordedTagList then folds the entries, in file order, into the tags still standing.
 * HoldsProvenBytes and ClassifyTagEnd compare a file's bytes with such a tag, before and after the
 * recorded size.
 */
#include "scan/record/run_record.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "scan/system/file_system.h"
#include "scan/system/io_status.h"

namespace scan {
namespace {

// Version 2 entries prove their files; version 1 records are still read.
constexpr std::string_view kHeader("morvane-reprise\x02", 16);
// Must be as long as kHeader, since the decoder waits for and strips kHeader.size() bytes
// whichever of the two it finds: 15 characters and one version byte.
constexpr std::string_view kHeaderWithoutProofs("morvane-reprise\x01", 16);
constexpr char kMagic[2] = {'M', 'R'};
// Far more than any entry holds: a length beyond it is a torn or foreign end.
constexpr uint32_t kLongestPayload = 1u << 20;
constexpr size_t kEntryHead = 8;  // magic, kind, a spare byte, payload length
constexpr size_t kEntryTail = 4;  // the check sum

// A check sum of the entry's words, not its bytes: an entry is summed on the run's path for every
// file tagged. It tells a torn or zeroed end, not a forged one.
uint64_t WideSum(std::string_view bytes) {
  uint64_t sum = 0x9E3779B97F4A7C15u ^ bytes.size();
  uint64_t word = 0;
  while (bytes.size() >= sizeof word) {
    std::memcpy(&word, bytes.data(), sizeof word);
    sum = (sum ^ word) * 0xFF51AFD7ED558CCDu;
    sum ^= sum >> 32;
    bytes.remove_prefix(sizeof word);
  }
  // The last 0 to 7 bytes go in over a cleared word, so nothing of the previous word gets in; the
  // size in the seed keeps "a" apart from "a" plus a zero byte.
  word = 0;
  std::memcpy(&word, bytes.data(), bytes.size());
  sum = (sum ^ word) * 0xC4CEB9FE1A85EC53u;
  sum ^= sum >> 29;
  return sum;
}

uint32_t Sum(std::string_view bytes) {
  const uint64_t sum = WideSum(bytes);
  return static_cast<uint32_t>(sum ^ (sum >> 32));
}

void PutU32(std::string& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  out.append(bytes, sizeof bytes);
}

void PutU64(std::string& out, uint64_t value) {
  PutU32(out, static_cast<uint32_t>(value));
  PutU32(out, static_cast<uint32_t>(value >> 32));
}

void PutText(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.append(text);
}

// Reads from the front of bytes; false once there is not enough left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U32(uint32_t& value) {
    uint64_t wide = 0;
    if (!Fixed(4, wide)) return false;
    value = static_cast<uint32_t>(wide);
    return true;
  }
  bool U64(uint64_t& value) { return Fixed(8, value); }
  bool Bytes(size_t size, std::string_view& out) {
    if (bytes_.size() < size) return false;
    out = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return true;
  }
  bool Text(std::string& out) {
    uint32_t size = 0;
    std::string_view text;
    if (!U32(size) || !Bytes(size, text)) return false;
    out.assign(text);
    return true;
  }
  bool empty() const { return bytes_.empty(); }

 private:
  bool Fixed(size_t size, uint64_t& value) {
    if (bytes_.size() < size) return false;
    value = 0;
    for (size_t i = 0; i < size; ++i) {
      // Through unsigned char first: where char is signed, a byte of 0x80 or more would otherwise
      // widen with ones and spoil the higher bytes.
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[i])) << (8 * i);
    }
    bytes_.remove_prefix(size);
    return true;
  }
  std::string_view bytes_;
};

// False for an unknown kind, a field that does not fit or bytes left over. Entry may then be half
// filled, so the caller must not use it.
bool DecodePayload(RecordEntry::Kind kind, std::string_view payload, bool proofs,
                   RecordEntry& entry) {
  Reader reader(payload);
  entry.kind = kind;
  switch (kind) {
    case RecordEntry::Kind::kTagging:
    case RecordEntry::Kind::kInherited: {
      uint64_t size = 0;
      std::string_view tag;
      if (!reader.U64(size) || !reader.Bytes(kTagSize, tag)) return false;
      entry.size = static_cast<int64_t>(size);
      if (entry.size < 0) return false;
      std::copy(tag.begin(), tag.end(), entry.tag.begin());
      // Without proofs the 28 bytes of id, length and sum are absent from the payload, and proof
      // keeps length 0, which HoldsProvenBytes accepts unread. The bound on length keeps that
      // function's buffer to 128 bytes.
      if (proofs) {
        FileProof& proof = entry.proof;
        if (!reader.U64(proof.id.device) || !reader.U64(proof.id.inode) ||
            !reader.U32(proof.length) || !reader.U64(proof.sum) || proof.length > kProofBytes) {
          return false;
        }
      }
      [[fallthrough]];
    }
    case RecordEntry::Kind::kResolved:
    case RecordEntry::Kind::kWithdrawn:
      if (!reader.Text(entry.folder) || !reader.Text(entry.name)) return false;
      break;
    case RecordEntry::Kind::kSettled:
    case RecordEntry::Kind::kJournalStarted:
      break;
    default:
      return false;
  }
  return reader.empty();
}

}  // namespace

// "music/run.txt" gives "music/.run.txt.reprise", and a bare "run.txt" gives ".run.txt.reprise". A
// "/" counts as a separator beside the system's own.
std::string RecordPathFor(const std::string& journal_path) {
  const size_t cut = journal_path.find_last_of(std::string(kPathSeparator) + "/");
  const size_t name = cut == std::string::npos ? 0 : cut + 1;
  return journal_path.substr(0, name) + "." + journal_path.substr(name) + ".reprise";
}

std::string RecordHeader() { return std::string(kHeader); }

FileProof ProveFile(FileId id, std::string_view before) {
  if (before.size() > kProofBytes) before.remove_prefix(before.size() - kProofBytes);
  return FileProof{id, static_cast<uint32_t>(before.size()), WideSum(before)};
}

bool Proves(const FileProof& proof, std::string_view before) {
  return before.size() == proof.length && WideSum(before) == proof.sum;
}

// Works in place at the end of out, which may already hold entries; begin marks this one. The
// payload has the version 2 layout, so it belongs after kHeader. With folder "a/" and name "b.mp3"
// a kTagging payload is 8 + 128 + 28 + 6 + 9 = 179 bytes, and the entry 191.
void AppendRecordEntry(std::string& out, RecordEntry::Kind kind, std::string_view folder,
                       std::string_view name, int64_t size, const Id3v1Tag& tag,
                       const FileProof& proof) {
  const size_t begin = out.size();
  out.append(kMagic, sizeof kMagic);
  out.push_back(static_cast<char>(kind));
  out.push_back('\0');
  PutU32(out, 0);  // the payload's length, once known
  switch (kind) {
    case RecordEntry::Kind::kTagging:
    case RecordEntry::Kind::kInherited:
      PutU64(out, static_cast<uint64_t>(size));
      out.append(tag.data(), tag.size());
      PutU64(out, proof.id.device);
      PutU64(out, proof.id.inode);
      PutU32(out, proof.length);
      PutU64(out, proof.sum);
      [[fallthrough]];
    case RecordEntry::Kind::kResolved:
    case RecordEntry::Kind::kWithdrawn:
      PutText(out, folder);
      PutText(out, name);
      break;
    case RecordEntry::Kind::kSettled:
    case RecordEntry::Kind::kJournalStarted:
      break;
  }
  const uint32_t length = static_cast<uint32_t>(out.size() - begin - kEntryHead);
  for (size_t i = 0; i < 4; ++i) out[begin + 4 + i] = static_cast<char>(length >> (8 * i));
  // Over kind, length and payload: a zeroed or torn end never sums right.
  PutU32(out, Sum(std::string_view(out).substr(begin + sizeof kMagic)));
}

namespace {

// kNeedMore comes from the byte count alone, so fewer than 12 bytes give it even when they start
// wrong; kBad ends the record for good.
enum class EntryRead { kEntry, kNeedMore, kBad };

// The entry at the front of bytes, and the bytes it takes.
EntryRead ReadEntry(std::string_view bytes, bool proofs, RecordEntry& entry, size_t& used) {
  if (bytes.size() < kEntryHead + kEntryTail) return EntryRead::kNeedMore;
  if (bytes[0] != kMagic[0] || bytes[1] != kMagic[1] || bytes[3] != '\0') return EntryRead::kBad;
  uint32_t length = 0;
  Reader head(bytes.substr(4, 4));
  head.U32(length);
  // Checked before waiting for the payload: a garbage length could otherwise have the decoder pile
  // up nearly 4 GiB in pending_ for an entry that never ends.
  if (length > kLongestPayload) return EntryRead::kBad;
  if (bytes.size() < kEntryHead + length + kEntryTail) return EntryRead::kNeedMore;
  uint32_t sum = 0;
  Reader tail(bytes.substr(kEntryHead + length, kEntryTail));
  tail.U32(sum);
  // The same span AppendRecordEntry sums: from the kind byte on, 6 bytes of head plus the payload,
  // without the magic.
  if (sum != Sum(bytes.substr(sizeof kMagic, kEntryHead - sizeof kMagic + length))) {
    return EntryRead::kBad;
  }
  // The caller reuses entry after moving from it, so it starts afresh here; a kind with few fields
  // would otherwise carry over old ones.
  entry = RecordEntry();
  const auto kind = static_cast<RecordEntry::Kind>(static_cast<unsigned char>(bytes[2]));
  if (!DecodePayload(kind, bytes.substr(kEntryHead, length), proofs, entry)) return EntryRead::kBad;
  used = kEntryHead + length + kEntryTail;
  return EntryRead::kEntry;
}

}  // namespace

bool ClaimsJournal(const RecordEntry& entry) {
  return entry.kind == RecordEntry::Kind::kJournalStarted ||
         entry.kind == RecordEntry::Kind::kTagging;
}

// Entries are read straight from piece while nothing is pending; otherwise piece is joined to
// pending_ and bytes looks into that, so pending_ must stay untouched until the loop is over.
bool RecordDecoder::Feed(std::string_view piece) {
  if (state_ == State::kEnded || state_ == State::kNoRecord) return false;
  std::string_view bytes = piece;
  if (!pending_.empty()) {
    pending_.append(piece);
    bytes = pending_;
  }
  if (state_ == State::kHeader) {
    // Bytes shorter than the header pass as long as they begin either one: "morv" waits for more,
    // "mp3" ends in kNoRecord at once.
    const std::string_view begun = bytes.substr(0, kHeader.size());
    if (!kHeader.starts_with(begun) && !kHeaderWithoutProofs.starts_with(begun)) {
      state_ = State::kNoRecord;
      pending_.clear();
      return false;
    }
    if (bytes.size() < kHeader.size()) {
      if (pending_.empty()) pending_.assign(bytes);
      return true;
    }
    proofs_ = bytes.starts_with(kHeader);
    bytes.remove_prefix(kHeader.size());
    state_ = State::kEntries;
  }
  RecordEntry entry;
  size_t used = 0;
  while (true) {
    const EntryRead read = ReadEntry(bytes, proofs_, entry, used);
    if (read == EntryRead::kNeedMore) break;
    if (read == EntryRead::kBad) {
      state_ = State::kEnded;
      pending_.clear();
      return false;
    }
    take_(std::move(entry));
    bytes.remove_prefix(used);
  }
  // What is left is the start of an entry whose end is still to come.
  if (bytes.empty()) {
    pending_.clear();
  } else if (!pending_.empty()) {
    // Here bytes still views pending_, so the distance between the two starts is what has been
    // used up.
    pending_.erase(0, static_cast<size_t>(bytes.data() - pending_.data()));
  } else {
    pending_.assign(bytes);
  }
  return true;
}

bool DecodeRecord(std::string_view bytes, std::vector<RecordEntry>& entries) {
  entries.clear();
  RecordDecoder decoder([&](RecordEntry&& entry) { entries.push_back(std::move(entry)); });
  decoder.Feed(bytes);
  // False also for fewer than 16 bytes, as the header is then not complete.
  return decoder.is_record();
}

// The zero byte, which no file name can hold, keeps the two parts from running together: "a/" with
// "b" and "a" with "/b" differ.
std::string RecordedTagList::Key(const RecordEntry& entry) {
  return entry.folder + '\0' + entry.name;
}

// Marks the file's tags as gone instead of erasing them, since at and settled_ hold indexes into
// tags. A later Keep for the same file starts a new list, so an entry ends only the tags before
// it.
void RecordedTagList::End(Kept& kept, const RecordEntry& entry) {
  auto found = kept.at.find(Key(entry));
  if (found == kept.at.end()) return;
  for (size_t i : found->second) kept.gone[i] = true;
  kept.at.erase(found);
}

void RecordedTagList::Keep(Kept& kept, const RecordEntry& entry, bool own) {
  kept.at[Key(entry)].push_back(kept.tags.size());
  kept.tags.push_back(
      RecordedTag{entry.folder, entry.name, entry.size, entry.tag, entry.proof, own, false});
  kept.gone.push_back(false);
}

void RecordedTagList::Add(const RecordEntry& entry) {
  // With tagging, tagging, settled, tagging and settled_entries_ at 3, the first two are skipped
  // and the fourth is kept. A kWithdrawn for a skipped one finds nothing in End and has no effect.
  const bool settled_later = added_++ < settled_entries_;
  owns_journal_ = owns_journal_ || ClaimsJournal(entry);
  switch (entry.kind) {
    case RecordEntry::Kind::kTagging:
      if (!settled_later) Keep(own_, entry, true);
      break;
    case RecordEntry::Kind::kInherited:
      Keep(inherited_, entry, false);
      break;
    case RecordEntry::Kind::kResolved:
      End(inherited_, entry);
      break;
    case RecordEntry::Kind::kWithdrawn:
      End(own_, entry);
      break;
    case RecordEntry::Kind::kSettled:
      // settled_ resumes where the last kSettled stopped, so no own tag is visited twice.
      for (; settled_ < own_.tags.size(); ++settled_) own_.tags[settled_].settled = true;
      break;
    case RecordEntry::Kind::kJournalStarted:
      break;
  }
}

std::vector<RecordedTag> RecordedTagList::Take() {
  std::vector<RecordedTag> tags;
  tags.reserve(own_.tags.size() + inherited_.tags.size());
  for (Kept* kept : {&own_, &inherited_}) {
    for (size_t i = 0; i < kept->tags.size(); ++i) {
      if (!kept->gone[i]) tags.push_back(std::move(kept->tags[i]));
    }
    *kept = Kept();
  }
  settled_ = 0;
  added_ = 0;
  return tags;
}

std::vector<RecordedTag> RecordedTags(const std::vector<RecordEntry>& entries) {
  RecordedTagList list;
  for (const RecordEntry& entry : entries) list.Add(entry);
  return list.Take();
}

// Leaves tags empty when either reading fails, and takes none from a file that is no record.
bool ReadTagsToMend(const std::string& path, std::vector<RecordedTag>& tags) {
  tags.clear();
  // A finished run settles its tags at its end: a first reading finds where, so that the second
  // holds none of the tags it settles.
  size_t entries = 0;
  size_t settled_entries = 0;
  RecordDecoder counter([&](RecordEntry&& entry) {
    ++entries;
    if (entry.kind == RecordEntry::Kind::kSettled) settled_entries = entries;
  });
  if (!ReadFileInPieces(path, [&](std::string_view piece) { return counter.Feed(piece); })) {
    return false;
  }
  RecordedTagList list(settled_entries);
  RecordDecoder decoder([&](RecordEntry&& entry) { list.Add(entry); });
  if (!ReadFileInPieces(path, [&](std::string_view piece) { return decoder.Feed(piece); })) {
    return false;
  }
  tags = list.Take();
  // The list already skipped what the first reading saw settled; this takes out tags settled by an
  // entry appended between the two readings.
  std::erase_if(tags, [](const RecordedTag& tag) { return tag.settled; });
  return true;
}

bool HoldsProvenBytes(BinaryFile& file, const RecordedTag& recorded) {
  const FileProof& proof = recorded.proof;
  if (proof.length == 0) return true;
  // Keeps the seek below from going before the file's start: size 5000 with length 128 seeks to
  // 4872, while size 100 is refused.
  if (recorded.size < static_cast<int64_t>(proof.length)) return false;
  std::string before(proof.length, '\0');
  file.Seek(recorded.size - static_cast<int64_t>(proof.length));
  file.Read(before.data(), before.size());
  return !IoStatusPending() && Proves(proof, before);
}

bool RecordOwnsJournal(const std::vector<RecordEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), ClaimsJournal);
}

// A byte that is neither the tag's nor zero makes it kOther. With at 1000, the tag's bytes 0 to 23
// lie in sector 1 and the rest in sector 2: zeros in place of bytes 10 to 23, then the tag's own
// from 24 on, are kCutShort, but a tag byte again at 20 is kOther.
TagEnd ClassifyTagEnd(std::string_view after, const Id3v1Tag& tag, int64_t at) {
  constexpr int64_t kSector = 512;
  if (after.empty()) return TagEnd::kNothing;
  if (after.size() > tag.size()) return TagEnd::kOther;
  bool whole = after.size() == tag.size();
  int64_t zeroed_sector = -1;  // the sector where the tag's bytes gave way to zeros
  for (size_t i = 0; i < after.size(); ++i) {
    const int64_t sector = (at + static_cast<int64_t>(i)) / kSector;
    if (after[i] == tag[i]) {
      if (sector == zeroed_sector) return TagEnd::kOther;
      continue;
    }
    if (after[i] != '\0') return TagEnd::kOther;
    zeroed_sector = sector;
    whole = false;
  }
  return whole ? TagEnd::kWhole : TagEnd::kCutShort;
}

}  // namespace scan
