// A preview against the run it foresees: the same tree, previewed and then run, must give the
// same outcomes in the same order, and the preview must leave every byte and time stamp and write
// no journal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "scan/system/file_system.h"
#include "scan/tags/id3v1_tag.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

class PreviewPosixTest : public ScanFixture {};

namespace fs = std::filesystem;
using scan::Control;

// What the preview told, one entry a file: "folder+name|error|title|artist|album" as a journal
// line has them (texts only for a file to tag), or "folder+name|failure code".
class RecordingPreview : public scan::PreviewReport {
 public:
  void File(std::string_view folder, std::string_view name, scan::Outcome outcome,
            const scan::Id3v1Tag& tag) override {
    std::string line = std::string(folder) + std::string(name) + "|" +
                       std::string(scan::Journal::ErrorText(outcome));
    if (outcome == scan::Outcome::kTagged) {
      const scan::Id3v1Texts texts = scan::ReadId3v1Texts(tag);
      line += "|" + std::string(texts.title) + "|" + std::string(texts.artist) + "|" +
              std::string(texts.album);
    }
    lines.push_back(line);
  }
  void Failure(std::string_view folder, std::string_view name, int code) override {
    lines.push_back(std::string(folder) + std::string(name) + "|failure " + std::to_string(code));
  }

  std::vector<std::string> lines;
};

// Every entry below top with its bytes (files), target (links) and modification time.
std::map<std::string, std::string> Snapshot(const std::string& top) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    struct stat st;
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    std::string what = std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + ReadFile(entry.path());
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
    seen[entry.path()] = what;
  }
  return seen;
}

// The journal's file lines as the preview tells them, in the walk's order; a tagged file's texts
// read back from the tag now at its end.
std::vector<std::string> RunLines(const std::string& journal) {
  std::vector<std::string> lines;
  std::vector<std::string> text = JournalTextLines(journal);
  for (size_t i = 1; i < text.size(); ++i) {
    std::optional<scan::JournalLine> line = scan::ParseJournalLine(text[i]);
    if (!line) {  // a failed run's last line stops after the folder and the name
      lines.push_back(text[i]);
      continue;
    }
    const std::string path = std::string(line->folder) + std::string(line->name);
    std::string told = path + "|" + std::string(line->error);
    if (line->error.empty()) {
      std::string bytes = ReadFile(path);
      scan::Id3v1Tag tag;
      std::copy(bytes.end() - scan::kTagSize, bytes.end(), tag.begin());
      const scan::Id3v1Texts texts = scan::ReadId3v1Texts(tag);
      told += "|" + std::string(texts.title) + "|" + std::string(texts.artist) + "|" +
              std::string(texts.album);
    }
    lines.push_back(told);
  }
  return lines;
}

TEST_F(PreviewPosixTest, PreviewForeseesTheRunAndChangesNothing) {
  const std::string long_name(40, 'x');
  tree_.Write("Start/top.mp3", AudioBytes(300, 1));
  tree_.Write("Start/Dvo\xC5\x99\xC3\xA1k/Nocturne/\xC5\x92uvre.mp3", AudioBytes(500, 2));
  tree_.Write("Start/A/" + long_name + "/" + long_name + ".mp3", AudioBytes(600, 3));
  tree_.Write("Start/A/B/fait.mp3", AudioBytes(700, 4) + ExpectedTag("old", "x", "y"));
  // A run killed in the middle of this very tag: cut, then tagged whole.
  tree_.Write("Start/A/B/torn.mp3",
              AudioBytes(800, 5) + ExpectedTag("torn", "A", "B").substr(0, 60));
  tree_.Write("Start/A/B/held.mp3", AudioBytes(900, 6));
  tree_.Write("elsewhere.mp3", AudioBytes(400, 7));
  Symlink(tree_, tree_.At("elsewhere.mp3"), "Start/A/B/link.mp3");
  ASSERT_EQ(::mkfifo(tree_.At("Start/A/B/pipe.mp3").c_str(), 0666), 0);
  Symlink(tree_, tree_.At("Start/A/B"), "Start/again");  // entered once, whichever way first
  tree_.Write("Start/A/B/notes.txt", "pas une piste");
  const int held = HoldLock(tree_.At("Start/A/B/held.mp3"));
  ASSERT_GE(held, 0);
  // A reader's lock (a player's, say) keeps the run's lock out just as a writer's does.
  tree_.Write("Start/A/B/read.mp3", AudioBytes(650, 8));
  const int reader = ::open(tree_.At("Start/A/B/read.mp3").c_str(), O_RDONLY);
  struct flock shared = {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &shared), 0);
  // One file under two names: tagged under the first met, found tagged under the other.
  tree_.Write("Start/A/B/same.mp3", AudioBytes(550, 9));
  ASSERT_EQ(::link(tree_.At("Start/A/B/same.mp3").c_str(), tree_.At("Start/A/B/also.mp3").c_str()),
            0);

  struct Round {
    scan::WorkAhead ahead;
    const char* tagged;
  } rounds[] = {{scan::WorkAhead::kNever, "5"}, {scan::WorkAhead::kAlways, "2"}};
  for (const auto& [ahead, tagged] : rounds) {
    SCOPED_TRACE(ahead == scan::WorkAhead::kNever ? "alone" : "with work ahead");
    const auto before = Snapshot(tree_.path());
    RecordingDisplay preview_display(start());
    RecordingPreview preview;
    scan::PreviewScan(preview_display, preview, ahead);
    EXPECT_EQ(Snapshot(tree_.path()), before);
    EXPECT_FALSE(fs::exists(journal_path()));
    EXPECT_EQ(preview.lines.size(), 11u);

    RecordingDisplay run_display(start());
    scan::RunScan(run_display, journal_path(), ahead);
    EXPECT_EQ(preview.lines, RunLines(tree_.Read("id3journal.txt")));
    for (Control label : {Control::kLabel4, Control::kLabel5, Control::kLabel7}) {
      EXPECT_EQ(preview_display.Text(label), run_display.Text(label));
    }
    EXPECT_EQ(preview_display.Text(Control::kLabel7), tagged);

    // The next round previews the tree tagged, but for two files whose tags are cut off again.
    for (const char* name : {"top.mp3", "A/B/torn.mp3"}) {
      const std::string bytes = tree_.Read(std::string("Start/") + name);
      tree_.Write(std::string("Start/") + name, bytes.substr(0, bytes.size() - scan::kTagSize));
    }
    ::unlink(journal_path().c_str());
  }
  ::close(held);
  ::close(reader);
}

TEST_F(PreviewPosixTest, PreviewTellsWhereTheRunWouldEndAndEndsThere) {
  struct Case {
    const char* name;
    std::string bytes;
    bool read_only;
    int code;
  } cases[] = {
      {"shorter than a tag", "abc", false, 131},
      {"nobody may write it", AudioBytes(400), true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("Start/A/B/1.mp3", AudioBytes(300));
    tree.Write("Start/A/C/stop.mp3", c.bytes);
    if (c.read_only) tree.SetReadOnly("Start/A/C/stop.mp3");
    const auto before = Snapshot(tree.path());

    RecordingDisplay display(tree.At("Start"));
    RecordingPreview preview;
    EXPECT_EQ(FailureCode([&] { scan::PreviewScan(display, preview); }), c.code);
    EXPECT_EQ(Snapshot(tree.path()), before);
    ASSERT_FALSE(preview.lines.empty());
    EXPECT_EQ(preview.lines.back(),
              tree.At("Start/A/C") + "/stop.mp3|failure " + std::to_string(c.code));

    RecordingDisplay run_display(tree.At("Start"));
    EXPECT_EQ(FailureCode([&] { scan::RunScan(run_display, tree.At("j.txt")); }), c.code);
    const std::vector<std::string> run = JournalTextLines(tree.Read("j.txt"));
    EXPECT_EQ(run.size(), preview.lines.size() + 1);  // header, the lines, the unfinished last
    EXPECT_EQ(run.back(), tree.At("Start/A/C") + "//stop.mp3/");
  }
}

// While a preview looks, ahead of its file or at it, a reader (a player) can still lock each file,
// and no file's access time moves.
TEST_F(PreviewPosixTest, PreviewLetsReadersLockAndLeavesAccessTimes) {
  constexpr int kFiles = 120;
  const struct timespec long_ago = {::time(nullptr) - 3 * 24 * 3600, 0};
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(tree_.Write("Start/A/B/" + std::to_string(i) + ".mp3", AudioBytes(300 + i)));
    // Read long after this access time, a file gets a new one unless it is opened without.
    const struct timespec times[2] = {long_ago, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, paths.back().c_str(), times, 0), 0);
  }
  int refused = 0;
  RecordingDisplay display(start());
  display.on_repaint = [&] {
    if (display.repaints > 3) return;
    for (int round = 0; round < 20; ++round) {
      ::usleep(1000);
      for (const std::string& path : paths) {
        const int reader = ::open(path.c_str(), O_RDONLY);
        struct flock shared = {};
        shared.l_type = F_RDLCK;
        shared.l_whence = SEEK_SET;
        if (::fcntl(reader, F_OFD_SETLK, &shared) != 0) ++refused;
        ::close(reader);
      }
    }
  };
  RecordingPreview preview;
  scan::PreviewScan(display, preview, scan::WorkAhead::kAlways);
  EXPECT_EQ(preview.lines.size(), size_t{kFiles});
  EXPECT_EQ(refused, 0) << "a reader's lock was refused while the preview looked";
  for (const std::string& path : paths) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, long_ago.tv_sec) << path;
  }
}

TEST(PreviewAccessTest, ALookLetsOtherReadersInAndKeepsWritersOut) {
  TempTree tree;
  tree.Write("f.mp3", AudioBytes(300));
  scan::DirectoryEnumeration folder(tree.path() + "/");
  scan::BinaryFile look;
  ASSERT_EQ(look.Open(folder, "f.mp3", scan::Access::kRead), scan::OpenResult::kOpened);
  ASSERT_TRUE(look.Lock());
  ASSERT_EQ(scan::TakeIoStatus(), 0);

  int reader = ::open(tree.At("f.mp3").c_str(), O_RDONLY);
  struct flock shared = {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(reader, F_OFD_SETLK, &shared), 0) << "a reader's lock is let in";
  ::close(reader);
  EXPECT_FALSE(CanLock(tree.At("f.mp3"))) << "a run's lock waits for the look";
  look.Append("x");
  EXPECT_NE(scan::TakeIoStatus(), 0) << "a look cannot write";
  look.Close();
  EXPECT_EQ(scan::TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("f.mp3"), AudioBytes(300));
}

// A look refused by another look's lock (the same file under two names, looked at side by side)
// holds nothing afterwards: once the other lets go, a third look gets in.
TEST(PreviewAccessTest, ARefusedLookHoldsNoLock) {
  TempTree tree;
  tree.Write("f.mp3", AudioBytes(300));
  scan::DirectoryEnumeration folder(tree.path() + "/");
  scan::BinaryFile first;
  scan::BinaryFile refused;
  scan::BinaryFile third;
  ASSERT_EQ(first.Open(folder, "f.mp3", scan::Access::kRead), scan::OpenResult::kOpened);
  ASSERT_TRUE(first.Lock());
  ASSERT_EQ(refused.Open(folder, "f.mp3", scan::Access::kRead), scan::OpenResult::kOpened);
  EXPECT_FALSE(refused.Lock());
  EXPECT_NE(scan::TakeIoStatus(), 0);
  first.Close();
  ASSERT_EQ(third.Open(folder, "f.mp3", scan::Access::kRead), scan::OpenResult::kOpened);
  EXPECT_TRUE(third.Lock()) << "the refused look still holds a lock";
  EXPECT_EQ(scan::TakeIoStatus(), 0);
  EXPECT_FALSE(CanLock(tree.At("f.mp3"))) << "the third look keeps writers out";
}

}  // namespace
}  // namespace scan_test
