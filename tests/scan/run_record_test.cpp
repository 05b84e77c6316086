/*
 * Builds records in memory entry by entry, decodes them again and checks both the entries and what
 * is derived from them: which tags remain, which are settled, and whether the journal belongs to
 * the record. Sample supplies a record together with the offset where each entry ends, and the
 * damage tests use those offsets to work out how many entries must survive. The other tests cover
 * the pieces a run relies on when it mends a file: the proof taken from the bytes before a tag,
 * the classing of the bytes found after a recorded size, and the record's path. Nearly everything
 * works on strings; a temporary tree is needed only where a record is read from a file.
 */
#include "scan/record/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"
#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

using scan::RecordEntry;
using Kind = scan::RecordEntry::Kind;

// Artist and album are fixed, so two tags differ by their title alone and a comparison against
// Tag("old") or Tag("new") shows which entry a tag came from.
scan::Id3v1Tag Tag(const char* title) { return scan::RenderId3v1Tag(title, "Artiste", "Album"); }

// A record with one entry of each kind, and where each entry ends in it.
struct Sample {
  // Starts with the header because Add only appends, and a record without its header is refused as
  // a whole.
  std::string bytes = scan::RecordHeader();
  // Offsets count from the start of bytes, header included, and grow with each Add, which
  // WholeBefore depends on.
  std::vector<size_t> ends;

  // The second number of the id needs more than 32 bits and the last field has its top bit set, so
  // a field narrowed on its way through the record would no longer compare equal.
  static constexpr scan::FileProof kProof{{0x0801, 0x1234567890}, 128, 0xFEDCBA9876543210u};

  // The tests index the decoded entries by this order, from 0 for the journal's start to 4 for the
  // settling; a new entry in between shifts those indices and the expected count of 5.
  Sample() {
    Add(Kind::kJournalStarted);
    Add(Kind::kInherited, "/m/A/B/", "old.mp3", 500, Tag("old"));
    Add(Kind::kTagging, "/m/A/B/", "t\xC3\xA9.mp3", 4096, Tag("t"), kProof);
    Add(Kind::kResolved, "/m/A/B/", "old.mp3");
    Add(Kind::kSettled);
  }
  // The defaults serve the kinds that concern no file or carry no size, tag or proof; the end is
  // noted after the append, so ends and the entries stay in step.
  void Add(Kind kind, std::string_view folder = {}, std::string_view name = {}, int64_t size = 0,
           const scan::Id3v1Tag& tag = {}, const scan::FileProof& proof = {}) {
    scan::AppendRecordEntry(bytes, kind, folder, name, size, tag, proof);
    ends.push_back(bytes.size());
  }
  // How many whole entries end at or before size.
  size_t WholeBefore(size_t size) const {
    // An entry ending exactly at size counts as whole: with size equal to ends[0] the result is 1,
    // with one byte less it is 0.
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= size) ++whole;
    return whole;
  }
};

TEST(RunRecordTest, EntriesReadBackAsWritten) {
  Sample sample;
  std::vector<RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(sample.bytes, entries));
  // Asserted rather than expected, since the lines below index entries and must not run on a
  // shorter vector.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, Kind::kJournalStarted);
  EXPECT_EQ(entries[1].kind, Kind::kInherited);
  EXPECT_EQ(entries[1].size, 500);
  EXPECT_EQ(entries[1].tag, Tag("old"));
  // The inherited entry was added without a proof, and must come back with an empty one rather
  // than the proof of a neighbouring entry.
  EXPECT_EQ(entries[1].proof, scan::FileProof{});
  EXPECT_EQ(entries[2].kind, Kind::kTagging);
  EXPECT_EQ(entries[2].folder, "/m/A/B/");
  EXPECT_EQ(entries[2].name, "t\xC3\xA9.mp3");
  EXPECT_EQ(entries[2].size, 4096);
  EXPECT_EQ(entries[2].proof, Sample::kProof);
  EXPECT_EQ(entries[3].kind, Kind::kResolved);
  EXPECT_EQ(entries[3].name, "old.mp3");
  EXPECT_EQ(entries[4].kind, Kind::kSettled);
}

TEST(RunRecordTest, ARecordFromBeforeProofsWereKeptIsStillRead) {
  // Written by the release before: an inherited entry, a tagging one, the first resolved, settled.
  static const char kWritten[] =
      "\x6D\x6F\x72\x76\x61\x6E\x65\x2D\x72\x65\x70\x72\x69\x73\x65\x01\x4D\x52\x02\x00\x9E\x00"
      "\x00\x00\xF4\x01\x00\x00\x00\x00\x00\x00\x54\x41\x47\x6F\x6C\x64\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x41"
      "\x72\x74\x69\x73\x74\x65\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x41\x6C\x62\x75\x6D\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\xFF\x07\x00\x00\x00\x2F\x6D\x2F\x41\x2F\x42\x2F\x07\x00\x00\x00\x6F"
      "\x6C\x64\x2E\x6D\x70\x33\xB5\x5B\x7D\x4B\x4D\x52\x01\x00\x9E\x00\x00\x00\x00\x10\x00\x00"
      "\x00\x00\x00\x00\x54\x41\x47\x6E\x65\x77\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x41\x72\x74\x69\x73\x74\x65"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x41\x6C\x62\x75\x6D\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\xFF"
      "\x07\x00\x00\x00\x2F\x6D\x2F\x41\x2F\x42\x2F\x07\x00\x00\x00\x6E\x65\x77\x2E\x6D\x70\x33"
      "\xA9\x2F\x27\xF5\x4D\x52\x03\x00\x16\x00\x00\x00\x07\x00\x00\x00\x2F\x6D\x2F\x41\x2F\x42"
      "\x2F\x07\x00\x00\x00\x6F\x6C\x64\x2E\x6D\x70\x33\x49\xE3\x0D\x2A\x4D\x52\x04\x00\x00\x00"
      "\x00\x00\x33\xC3\x44\x73";
  // The length is given because the bytes contain zeros, at the first of which a plain C string
  // would stop; the 1 taken off is the literal's own terminator.
  const std::string bytes(kWritten, sizeof kWritten - 1);
  std::vector<RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(bytes, entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].kind, Kind::kTagging);
  EXPECT_EQ(entries[1].name, "new.mp3");
  EXPECT_EQ(entries[1].size, 4096);
  EXPECT_EQ(entries[1].tag, Tag("new"));
  EXPECT_EQ(entries[1].proof.length, 0u) << "no bytes to prove the file by";
  const std::vector<scan::RecordedTag> tags = scan::RecordedTags(entries);
  // Four entries come down to one tag: old.mp3 was inherited and then resolved, which leaves
  // new.mp3, and the settling that follows marks it settled.
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_TRUE(tags[0].settled);
  EXPECT_TRUE(scan::RecordOwnsJournal(entries)) << "its run appended tags: the journal is its own";
}

TEST(RunRecordTest, AFileIsProvedByTheBytesBeforeItsTag) {
  // 4 + 200 + 14 = 218 bytes, more than a proof covers, so the proof must be taken from the end
  // and not from the whole.
  const std::string audio = "\xFF\xFB\x90\x64" + std::string(200, 'a') + "fin de l'audio";
  const scan::FileProof proof = scan::ProveFile({1, 2}, audio);
  EXPECT_EQ(proof.length, scan::kProofBytes) << "the last bytes only";
  EXPECT_EQ(proof.id, (scan::FileId{1, 2}));
  std::string changed = audio;
  changed[changed.size() - 1] = 'O';
  // The caller hands over just the bytes the proof covers, not the whole file; one byte changed or
  // one byte missing is enough for a refusal.
  EXPECT_TRUE(scan::Proves(proof, audio.substr(audio.size() - scan::kProofBytes)));
  EXPECT_FALSE(scan::Proves(proof, changed.substr(changed.size() - scan::kProofBytes)));
  EXPECT_FALSE(scan::Proves(proof, audio.substr(audio.size() - scan::kProofBytes + 1)));
  // A tag cut short before: only the bytes before it were there to prove the file.
  const scan::FileProof short_proof = scan::ProveFile({1, 2}, "abc");
  EXPECT_EQ(short_proof.length, 3u);
  EXPECT_TRUE(scan::Proves(short_proof, "abc"));
  EXPECT_FALSE(scan::Proves(short_proof, "abd"));
}

TEST(RunRecordTest, TheJournalIsTheRecordsOnlyOnceItsRunEmptiedIt) {
  const auto owns = [](std::initializer_list<Kind> kinds) {
    std::string bytes = scan::RecordHeader();
    for (Kind kind : kinds) scan::AppendRecordEntry(bytes, kind, "/m/", "a.mp3", 10, Tag("a"));
    std::vector<RecordEntry> entries;
    // ASSERT_TRUE cannot be used here: on failure it returns without a value, and this lambda
    // returns a bool.
    EXPECT_TRUE(scan::DecodeRecord(bytes, entries));
    return scan::RecordOwnsJournal(entries);
  };
  EXPECT_FALSE(owns({})) << "a run that failed before emptying the journal";
  EXPECT_FALSE(owns({Kind::kInherited})) << "the same, carrying an earlier cut";
  EXPECT_TRUE(owns({Kind::kInherited, Kind::kJournalStarted}));
  EXPECT_TRUE(owns({Kind::kTagging})) << "a record from before the journal's start was noted";
}

TEST(RunRecordTest, ACutOrZeroedEndIsReadAsTheEnd) {
  // What a power cut leaves of the file: any prefix, or its whole size with zeros from anywhere
  // on, or a byte gone wrong. Every entry before the damage is read, none after, none misread.
  Sample sample;
  // Damage starts after the header, since a header cut short makes the bytes no record at all,
  // while damage further on must still decode with success.
  const size_t header = scan::RecordHeader().size();
  for (size_t cut = header; cut < sample.bytes.size(); ++cut) {
    SCOPED_TRACE("at byte " + std::to_string(cut));
    std::vector<RecordEntry> entries;
    ASSERT_TRUE(scan::DecodeRecord(sample.bytes.substr(0, cut), entries));
    // The same vector is decoded into three times in each round without being cleared, so these
    // counts also require DecodeRecord to drop what an earlier call left there.
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "cut short";

    std::string zeroed = sample.bytes;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(cut), zeroed.end(), '\0');
    ASSERT_TRUE(scan::DecodeRecord(zeroed, entries));
    // This count needs the last byte of each entry in Sample to be other than zero: zeroing from
    // such a byte on would leave the entry unchanged, and it would be read as whole.
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "zeroed";

    std::string changed = sample.bytes;
    // Flipping one bit changes the byte whatever its value. With cut at ends[0] the second entry
    // is damaged, and the count must be 1 although the three entries after it are intact.
    changed[cut] = static_cast<char>(changed[cut] ^ 0x20);
    ASSERT_TRUE(scan::DecodeRecord(changed, entries));
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "a byte changed";
  }
}

TEST(RunRecordTest, ARecordReadInPiecesReadsAsWhole) {
  // A run reads the record a piece at a time: an entry or the header split anywhere between two
  // pieces reads as whole, and a zeroed end is the end wherever the pieces fall.
  Sample sample;
  std::vector<RecordEntry> whole;
  ASSERT_TRUE(scan::DecodeRecord(sample.bytes, whole));
  // Feeds the decoder as a run would and stops as soon as Feed returns false. The decoder only
  // hands entries out through the callback, so the vector is cleared here, and substr shortens the
  // last piece to what is left.
  const auto read = [](std::string_view bytes, size_t piece, std::vector<RecordEntry>& entries) {
    entries.clear();
    scan::RecordDecoder decoder([&](RecordEntry&& entry) { entries.push_back(std::move(entry)); });
    for (size_t at = 0; at < bytes.size() && decoder.Feed(bytes.substr(at, piece)); at += piece) {
    }
    return decoder.is_record();
  };
  // Pieces of one byte put a boundary at every offset, inside the header and inside every field;
  // the larger sizes also let a piece hold the end of one part and the start of the next.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{13}, size_t{64}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    std::vector<RecordEntry> entries;
    ASSERT_TRUE(read(sample.bytes, piece, entries));
    ASSERT_EQ(entries.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(entries[i].kind, whole[i].kind);
      EXPECT_EQ(entries[i].folder + entries[i].name, whole[i].folder + whole[i].name);
      EXPECT_EQ(entries[i].size, whole[i].size);
      EXPECT_EQ(entries[i].tag, whole[i].tag);
      EXPECT_EQ(entries[i].proof, whole[i].proof);
    }
    for (size_t cut = scan::RecordHeader().size(); cut < sample.bytes.size(); cut += 3) {
      std::string zeroed = sample.bytes;
      std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(cut), zeroed.end(), '\0');
      ASSERT_TRUE(read(zeroed, piece, entries));
      EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "zeroed from " << cut;
    }
    EXPECT_FALSE(read("chemin/nom fichier/erreur", piece, entries));
    // All bytes fed match the header, but the rest never comes, so the answer asked for after the
    // last piece must still be no.
    EXPECT_FALSE(read(scan::RecordHeader().substr(0, 9), piece, entries)) << "a header cut short";
  }
}

TEST(RunRecordTest, BytesThatAreNoRecordAreRefused) {
  std::vector<RecordEntry> entries;
  // An empty file is refused like foreign bytes, whereas a header alone is a valid record with no
  // entries.
  for (std::string bytes : {std::string(), std::string(64, '\0'),
                            std::string("chemin/nom fichier/erreur/id nom/id artiste/id album")}) {
    EXPECT_FALSE(scan::DecodeRecord(bytes, entries));
  }
}

TEST(RunRecordTest, WhatRemainsToMendAndToUndo) {
  std::string bytes = scan::RecordHeader();
  const auto add = [&](Kind kind, const char* name, int64_t size = 0) {
    scan::AppendRecordEntry(bytes, kind, "/m/", name, size, Tag(name));
  };
  add(Kind::kInherited, "a.mp3", 10);  // an earlier run's, met since
  add(Kind::kInherited, "a.mp3", 10);  // and carried once more from a run before that
  add(Kind::kInherited, "b.mp3", 20);  // an earlier run's, not met
  add(Kind::kTagging, "c.mp3", 30);
  // Resolving goes by folder and name, so this one entry clears both inherited entries of a.mp3.
  add(Kind::kResolved, "a.mp3");
  add(Kind::kTagging, "e.mp3", 50);
  add(Kind::kWithdrawn, "e.mp3");  // changed by another program before its tag went in
  add(Kind::kSettled, "");
  add(Kind::kTagging, "d.mp3", 40);  // after the settling: a later group of the run
  std::vector<RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(bytes, entries));
  const std::vector<scan::RecordedTag> tags = scan::RecordedTags(entries);
  // Of the files added, a.mp3 is resolved and e.mp3 withdrawn, which leaves three. The run's own
  // c.mp3 and d.mp3 come before the inherited b.mp3, although b.mp3 was written first.
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].name, "c.mp3");
  EXPECT_TRUE(tags[0].own);
  EXPECT_TRUE(tags[0].settled);
  EXPECT_EQ(tags[1].name, "d.mp3");
  EXPECT_TRUE(tags[1].own);
  // A settling covers only the tags entered before it: c.mp3 is settled, d.mp3 is not.
  EXPECT_FALSE(tags[1].settled);
  EXPECT_EQ(tags[2].name, "b.mp3");
  EXPECT_FALSE(tags[2].own);
  EXPECT_EQ(tags[2].size, 20);

  // What a run carries over from the record's file: no settled tag, the rest as the undo sees it.
  TempTree tree;
  std::vector<scan::RecordedTag> to_mend;
  ASSERT_TRUE(scan::ReadTagsToMend(tree.Write("record", bytes), to_mend));
  ASSERT_EQ(to_mend.size(), 2u);
  EXPECT_EQ(to_mend[0].name, "d.mp3");
  EXPECT_EQ(to_mend[1].name, "b.mp3");
  EXPECT_EQ(to_mend[1].size, 20);
  // A record file that does not exist gives false, which sets it apart from a record with nothing
  // left to mend.
  EXPECT_FALSE(scan::ReadTagsToMend(tree.At("none"), to_mend));
}

TEST(RunRecordTest, TheBytesAfterARecordedSize) {
  const scan::Id3v1Tag tag = Tag("t");
  const std::string whole(tag.data(), tag.size());
  std::string zeros_after_marker = whole.substr(0, 3) + std::string(125, '\0');
  // At 412 the tag's first 100 bytes end a sector and its last 28 begin the next.
  constexpr int64_t kAcross = 412;
  std::string sector_not_written = whole;
  // Zeroes tag bytes 40 to 99. Written at 412 they fill file offsets 452 to 511, up to the end of
  // a 512-byte sector, which a lost sector end explains; written at 0, bytes 100 to 127 follow
  // them in the same sector, so the same content is classed as another's.
  sector_not_written.replace(40, 60, std::string(60, '\0'));
  std::string first_sector_not_written = whole;
  // At 412 these 100 bytes are all the tag has in its first sector, while the 28 in the next one
  // are kept: sectors may reach the disk in either order.
  first_sector_not_written.replace(0, 100, std::string(100, '\0'));
  std::string other_tag = whole;
  // Offset 3 is the first byte of the title, just after the marker, so this tag has the right size
  // and marker but another title.
  other_tag[3] = 'x';
  // Another tool's tag of the same texts, padded with zeros where this one has spaces.
  std::string zero_padded = whole;
  std::replace(zero_padded.begin(), zero_padded.end(), ' ', '\0');
  const struct {
    const char* name;
    std::string after;
    // The offset in the file where after begins; it decides where sector boundaries fall within
    // the tag, so the same bytes can be classed differently at 0 and at 412.
    int64_t at;
    scan::TagEnd expected;
  } cases[] = {
      {"nothing", "", 0, scan::TagEnd::kNothing},
      {"the whole tag", whole, 0, scan::TagEnd::kWhole},
      {"the whole tag across two sectors", whole, kAcross, scan::TagEnd::kWhole},
      {"its first byte", whole.substr(0, 1), 0, scan::TagEnd::kCutShort},
      {"all but its last byte", whole.substr(0, 127), 0, scan::TagEnd::kCutShort},
      {"its size in zeros", std::string(128, '\0'), 0, scan::TagEnd::kCutShort},
      {"its marker, then zeros", zeros_after_marker, 0, scan::TagEnd::kCutShort},
      {"a sector's end not written", sector_not_written, kAcross, scan::TagEnd::kCutShort},
      {"the first sector not written", first_sector_not_written, kAcross, scan::TagEnd::kCutShort},
      {"zeros, then more of the tag in one sector", sector_not_written, 0, scan::TagEnd::kOther},
      {"a tag of the same texts padded with zeros", zero_padded, 0, scan::TagEnd::kOther},
      {"the same across two sectors", zero_padded, kAcross, scan::TagEnd::kOther},
      {"another tag", other_tag, 0, scan::TagEnd::kOther},
      {"audio", std::string(20, 'a'), 0, scan::TagEnd::kOther},
      {"the tag and more", whole + "x", 0, scan::TagEnd::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan::ClassifyTagEnd(c.after, tag, c.at), c.expected);
  }
}

TEST(RunRecordTest, TheRecordIsAHiddenFileBesideTheJournal) {
  const std::string sep(scan::kPathSeparator);
  // The dot goes before the file name, not before the whole path, and the suffix follows the
  // existing extension; a bare name stays a bare name.
  EXPECT_EQ(scan::RecordPathFor(sep + "home" + sep + "u" + sep + "id3journal.txt"),
            sep + "home" + sep + "u" + sep + ".id3journal.txt.reprise");
  EXPECT_EQ(scan::RecordPathFor("j.txt"), ".j.txt.reprise");
}

}  // namespace
}  // namespace scan_test
