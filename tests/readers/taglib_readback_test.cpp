// Reads the tags a scan wrote with TagLib, a reader nobody here wrote.

#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tstring.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/readers/reader_tree.h"
#include "tests/support/temp_tree.h"

namespace readers_test {
namespace {

// An ID3v1 tag is a fixed block of 128 bytes at the very end of a file, so tagging must lengthen a
// file by exactly this much.
constexpr size_t kTagSize = 128;

// SetUp writes and scans a fresh tree for each test, so the test bodies only read files and none
// depends on what another did.
class TagLibReadbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ = temp_.path() + "/Musique";
    originals_ = WriteReaderTree(start_);
    // The journal goes beside the start directory, not inside it, so the walk does not come across
    // it.
    ScanTree(start_, temp_.path() + "/id3journal.txt");
  }

  std::string PathOf(const ReaderCase& c) const { return start_ + "/" + c.path; }

  scan_test::TempTree temp_;
  std::string start_;
  // Same order as ReaderCases(), so one index serves both.
  std::vector<std::string> originals_;
};

// The argument true asks TagLib for UTF-8, the encoding of the expected texts; Latin-1 bytes would
// not match "Beyoncé".
std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

TEST_F(TagLibReadbackTest, ReadsTitleArtistAndAlbumFromTheNames) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    // The false skips TagLib's reading of the audio properties, as only the tags matter here.
    TagLib::MPEG::File file(PathOf(c).c_str(), false);
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v1Tag());
    const TagLib::ID3v1::Tag* tag = file.ID3v1Tag();
    EXPECT_EQ(Utf8(tag->title()), c.title);
    EXPECT_EQ(Utf8(tag->artist()), c.artist);
    EXPECT_EQ(Utf8(tag->album()), c.album);
  }
}

TEST_F(TagLibReadbackTest, LeavesYearCommentTrackAndGenreBlank) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    TagLib::MPEG::File file(PathOf(c).c_str(), false);
    ASSERT_TRUE(file.hasID3v1Tag());
    const TagLib::ID3v1::Tag* tag = file.ID3v1Tag();
    // 255 is the ID3v1 byte for no genre; 0 would name a real one.
    EXPECT_EQ(tag->genreNumber(), 255u);
    EXPECT_EQ(Utf8(tag->genre()), "");
    EXPECT_EQ(tag->year(), 0u);
    // TagLib hands the comment back as stored: the 30 spaces of a blank one.
    EXPECT_EQ(Utf8(tag->comment().stripWhiteSpace()), "");
    EXPECT_EQ(tag->track(), 0u);
  }
}

TEST_F(TagLibReadbackTest, KeepsTheAudioBeforeTheTag) {
  const std::vector<ReaderCase>& cases = ReaderCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string bytes = scan_test::ReadFile(PathOf(cases[i]));
    // Stops here on a wrong length, so the comparison below runs over a file that holds all the
    // original bytes.
    ASSERT_EQ(bytes.size(), originals_[i].size() + kTagSize);
    EXPECT_TRUE(bytes.compare(0, originals_[i].size(), originals_[i]) == 0);
  }
}

// A tagger that wrote ID3v2 at the start keeps its own tag; ours goes only at the end.
TEST_F(TagLibReadbackTest, KeepsAnId3v2TagAtTheStart) {
  const std::vector<ReaderCase>& cases = ReaderCases();
  auto c = std::find_if(cases.begin(), cases.end(),
                        [](const ReaderCase& c) { return c.id3v2_at_start; });
  ASSERT_NE(c, cases.end());
  TagLib::MPEG::File file(PathOf(*c).c_str(), false);
  ASSERT_TRUE(file.hasID3v2Tag());
  ASSERT_TRUE(file.hasID3v1Tag());
  // The two titles differ on purpose: equal ones could not show which tag was read.
  EXPECT_EQ(Utf8(file.ID3v2Tag()->title()), "Title from another tagger");
  EXPECT_EQ(Utf8(file.ID3v1Tag()->title()), c->title);
}

}  // namespace
}  // namespace readers_test
