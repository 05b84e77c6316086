#include "scan/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/file_system.h"
#include "scan/id3v1_tag.h"

namespace scan_test {
namespace {

using scan::RecordEntry;
using Kind = scan::RecordEntry::Kind;

scan::Id3v1Tag Tag(const char* title) { return scan::RenderId3v1Tag(title, "Artiste", "Album"); }

// A record with one entry of each kind, and where each entry ends in it.
struct Sample {
  std::string bytes = scan::RecordHeader();
  std::vector<size_t> ends;

  Sample() {
    Add(Kind::kInherited, "/m/A/B/", "old.mp3", 500, Tag("old"));
    Add(Kind::kTagging, "/m/A/B/", "t\xC3\xA9.mp3", 4096, Tag("t"));
    Add(Kind::kResolved, "/m/A/B/", "old.mp3");
    Add(Kind::kSettled);
  }
  void Add(Kind kind, std::string_view folder = {}, std::string_view name = {}, int64_t size = 0,
           const scan::Id3v1Tag& tag = {}) {
    scan::AppendRecordEntry(bytes, kind, folder, name, size, tag);
    ends.push_back(bytes.size());
  }
  // How many whole entries end at or before size.
  size_t WholeBefore(size_t size) const {
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= size) ++whole;
    return whole;
  }
};

TEST(RunRecordTest, EntriesReadBackAsWritten) {
  Sample sample;
  std::vector<RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(sample.bytes, entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, Kind::kInherited);
  EXPECT_EQ(entries[0].size, 500);
  EXPECT_EQ(entries[0].tag, Tag("old"));
  EXPECT_EQ(entries[1].kind, Kind::kTagging);
  EXPECT_EQ(entries[1].folder, "/m/A/B/");
  EXPECT_EQ(entries[1].name, "t\xC3\xA9.mp3");
  EXPECT_EQ(entries[1].size, 4096);
  EXPECT_EQ(entries[2].kind, Kind::kResolved);
  EXPECT_EQ(entries[2].name, "old.mp3");
  EXPECT_EQ(entries[3].kind, Kind::kSettled);
}

TEST(RunRecordTest, ACutOrZeroedEndIsReadAsTheEnd) {
  // What a power cut leaves of the file: any prefix, or its whole size with zeros from anywhere
  // on, or a byte gone wrong. Every entry before the damage is read, none after, none misread.
  Sample sample;
  const size_t header = scan::RecordHeader().size();
  for (size_t cut = header; cut < sample.bytes.size(); ++cut) {
    SCOPED_TRACE("at byte " + std::to_string(cut));
    std::vector<RecordEntry> entries;
    ASSERT_TRUE(scan::DecodeRecord(sample.bytes.substr(0, cut), entries));
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "cut short";

    std::string zeroed = sample.bytes;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(cut), zeroed.end(), '\0');
    ASSERT_TRUE(scan::DecodeRecord(zeroed, entries));
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "zeroed";

    std::string changed = sample.bytes;
    changed[cut] = static_cast<char>(changed[cut] ^ 0x20);
    ASSERT_TRUE(scan::DecodeRecord(changed, entries));
    EXPECT_EQ(entries.size(), sample.WholeBefore(cut)) << "a byte changed";
  }
}

TEST(RunRecordTest, BytesThatAreNoRecordAreRefused) {
  std::vector<RecordEntry> entries;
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
  add(Kind::kInherited, "b.mp3", 20);  // an earlier run's, not met
  add(Kind::kTagging, "c.mp3", 30);
  add(Kind::kResolved, "a.mp3");
  add(Kind::kTagging, "e.mp3", 50);
  add(Kind::kWithdrawn, "e.mp3");  // changed by another program before its tag went in
  add(Kind::kSettled, "");
  add(Kind::kTagging, "d.mp3", 40);  // after the settling: a later group of the run
  std::vector<RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(bytes, entries));
  const std::vector<scan::RecordedTag> tags = scan::RecordedTags(entries);
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].name, "c.mp3");
  EXPECT_TRUE(tags[0].own);
  EXPECT_TRUE(tags[0].settled);
  EXPECT_EQ(tags[1].name, "d.mp3");
  EXPECT_TRUE(tags[1].own);
  EXPECT_FALSE(tags[1].settled);
  EXPECT_EQ(tags[2].name, "b.mp3");
  EXPECT_FALSE(tags[2].own);
  EXPECT_EQ(tags[2].size, 20);
}

TEST(RunRecordTest, TheBytesAfterARecordedSize) {
  const scan::Id3v1Tag tag = Tag("t");
  const std::string whole(tag.data(), tag.size());
  std::string zeros_after_marker = whole.substr(0, 3) + std::string(125, '\0');
  std::string bytes_and_zeros = whole;
  bytes_and_zeros.replace(40, 60, std::string(60, '\0'));
  std::string other_tag = whole;
  other_tag[3] = 'x';
  const struct {
    const char* name;
    std::string after;
    scan::TagEnd expected;
  } cases[] = {
      {"nothing", "", scan::TagEnd::kNothing},
      {"the whole tag", whole, scan::TagEnd::kWhole},
      {"its first byte", whole.substr(0, 1), scan::TagEnd::kCutShort},
      {"all but its last byte", whole.substr(0, 127), scan::TagEnd::kCutShort},
      {"its size in zeros", std::string(128, '\0'), scan::TagEnd::kCutShort},
      {"its marker, then zeros", zeros_after_marker, scan::TagEnd::kCutShort},
      {"zeros where a page was not written", bytes_and_zeros, scan::TagEnd::kCutShort},
      {"another tag", other_tag, scan::TagEnd::kOther},
      {"audio", std::string(20, 'a'), scan::TagEnd::kOther},
      {"the tag and more", whole + "x", scan::TagEnd::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan::ClassifyTagEnd(c.after, tag), c.expected);
  }
}

TEST(RunRecordTest, TheRecordIsAHiddenFileBesideTheJournal) {
  const std::string sep(scan::kPathSeparator);
  EXPECT_EQ(scan::RecordPathFor(sep + "home" + sep + "u" + sep + "id3journal.txt"),
            sep + "home" + sep + "u" + sep + ".id3journal.txt.reprise");
  EXPECT_EQ(scan::RecordPathFor("j.txt"), ".j.txt.reprise");
}

}  // namespace
}  // namespace scan_test
