/*
 * Checks file access by path and the codes it leaves behind, using real files in a temporary tree.
 * BinaryFile reads at chosen offsets; TextFile writes in 128-byte blocks, either from an emptied
 * file or after existing content, and can undo what it appended. Calls report failure through the
 * shared status that TakeIoStatus hands over, so the tests take it right after the steps they
 * judge. Directory listing keeps its failures out of that status.
 */
#include "scan/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "scan/io_status.h"
#include "tests/support/temp_tree.h"

namespace scan {
namespace {

using scan_test::TempTree;

// Holds an exclusive lock on a file, as another program would.
class HeldLock {
 public:
  // flock ties a lock to this one opening of the file, so it shuts out another opening in the same
  // process too.
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    // With LOCK_NB a lock held elsewhere fails the check at once instead of stalling the test.
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the only descriptor of this opening releases the lock.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

class FileSystemTest : public ::testing::Test {
 protected:
  // Drops a code left over from an earlier test.
  void SetUp() override { TakeIoStatus(); }
  TempTree tree_;
};

TEST_F(FileSystemTest, BinaryFileReadsTheBytesAskedFor) {
  std::string path = tree_.Write("a.mp3", "0123456789");
  BinaryFile file;
  file.Open(path);
  EXPECT_EQ(file.Size(), 10);
  file.Seek(7);
  char bytes[3];
  file.Read(bytes, 3);
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(std::string(bytes, 3), "789");
}

// The code must name the kind of failure: a missing file gives 2, but a path that uses a file as a
// folder gives 3. Every case starts from a new BinaryFile, so no open file carries over.
TEST_F(FileSystemTest, BinaryFileFailures) {
  std::string path = tree_.Write("a.mp3", "0123456789");
  struct Case {
    const char* name;
    std::function<void(BinaryFile&)> steps;
    int code;
  } cases[] = {
      {"missing file", [&](BinaryFile& f) { f.Open(path + "x"); }, 2},
      {"directory", [&](BinaryFile& f) { f.Open(tree_.path()); }, 5},
      {"path through a file", [&](BinaryFile& f) { f.Open(path + "/x"); }, 3},
      {"name too long", [&](BinaryFile& f) { f.Open(tree_.At(std::string(300, 'n'))); }, 206},
      {"seek before the start", [&](BinaryFile& f) { f.Open(path), f.Seek(10 - 128); }, 131},
      {"read past the end",
       [&](BinaryFile& f) {
         // Only 2 bytes lie beyond offset 8, one fewer than requested.
         char bytes[3];
         f.Open(path), f.Seek(8), f.Read(bytes, 3);
       },
       100},
      {"size of a closed file", [&](BinaryFile& f) { f.Size(); }, 103},
      {"close twice", [&](BinaryFile& f) { f.Open(path), f.Close(), f.Close(); }, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinaryFile file;
    c.steps(file);
    EXPECT_EQ(TakeIoStatus(), c.code);
  }
}

// The block goes out as soon as its 128th byte, the "b", arrives; the two bytes of the line end
// follow on Close.
TEST_F(FileSystemTest, TextFileWritesThrough128ByteBlocks) {
  std::string path = tree_.At("j.txt");
  TextFile file;
  file.Rewrite(path);
  file.Write(std::string(127, 'a'));
  EXPECT_EQ(tree_.Read("j.txt").size(), 0u) << "written before the buffer filled";
  file.WriteLine("b");
  EXPECT_EQ(tree_.Read("j.txt"), std::string(127, 'a') + "b");
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree_.Read("j.txt"), std::string(127, 'a') + "b\r\n");
}

// The refusal must come before the emptying, so the old text survives while the lock is held
// elsewhere.
TEST_F(FileSystemTest, RewriteEmptiesButNotWhileAnotherHoldsTheFile) {
  std::string path = tree_.Write("j.txt", "old journal");
  {
    HeldLock other(path);
    TextFile file;
    file.Rewrite(path);
    EXPECT_EQ(TakeIoStatus(), 32);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(tree_.Read("j.txt"), "old journal");
  }
  TextFile file;
  file.Rewrite(path);
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree_.Read("j.txt"), "");
}

TEST_F(FileSystemTest, TextFileNotOpen) {
  TextFile file;
  file.Write("x");
  EXPECT_EQ(TakeIoStatus(), 103) << "the write's 105 is replaced by its flush step";
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 103);
  // Rewrite creates a missing file but not a missing folder, hence a code here.
  file.Rewrite(tree_.At("missing/j.txt"));
  EXPECT_EQ(TakeIoStatus(), 2);
}

TEST_F(FileSystemTest, AppendGoesAfterTheLastByteWhateverItIs) {
  // End-of-file marks of old text files must not pull the append back.
  std::string body = "abc\x1A\x1A\x1A";
  tree_.Write("a.mp3", body);
  TextFile file;
  file.Append(tree_.At("a.mp3"));
  file.Write("TAG");
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree_.Read("a.mp3"), body + "TAG");
}

TEST_F(FileSystemTest, AppendFailures) {
  std::string path = tree_.Write("a.mp3", "abc");
  TextFile file;
  // Append must not create the file: a track that has vanished would otherwise come back holding
  // nothing but a tag.
  file.Append(tree_.At("b.mp3"));
  EXPECT_EQ(TakeIoStatus(), 2) << "existing files only";
  EXPECT_FALSE(::access(tree_.At("b.mp3").c_str(), F_OK) == 0);
  {
    HeldLock other(path);
    file.Append(path);
    EXPECT_EQ(TakeIoStatus(), 32);
    EXPECT_FALSE(file.is_open());
  }
}

// Of the 200 bytes, 128 are on disk and 72 still in the buffer when the undo comes.
// RestoreAndClose has to cut the file from 1128 back to 1000 and drop the 72; writing them out on
// closing would spoil the restored file.
TEST_F(FileSystemTest, RestoreAndCloseCutsBackToTheSizeAtOpen) {
  std::string body = scan_test::AudioBytes(1000);
  tree_.Write("a.mp3", body);
  TextFile file;
  file.Append(tree_.At("a.mp3"));
  file.Write(std::string(200, 'x'));  // one block already on disk
  file.RestoreAndClose();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(tree_.Read("a.mp3"), body);
}

// Links are followed to decide what is a directory, so d/link counts as one. A broken link is
// still listed, as a non-directory.
TEST_F(FileSystemTest, EnumerationSeesDotsHiddenEntriesAndLinkedDirectories) {
  tree_.MakeDir("d/sub");
  tree_.Write("d/.hidden.mp3", "x");
  tree_.Symlink(tree_.At("d/sub"), "d/link");
  tree_.Symlink(tree_.At("d/nowhere"), "d/broken");
  std::map<std::string, bool> seen;
  DirectoryEnumeration entries(tree_.At("d"));
  DirEntry entry;
  while (entries.Next(entry)) seen[std::string(entry.name)] = entry.is_directory;
  std::map<std::string, bool> expected = {{".", true},    {"..", true},
                                          {"sub", true},  {".hidden.mp3", false},
                                          {"link", true}, {"broken", false}};
  EXPECT_EQ(seen, expected);

  DirectoryEnumeration missing(tree_.At("none"));
  // A folder that cannot be listed looks like an empty one: Next returns false at the first call.
  EXPECT_FALSE(missing.Next(entry));
  EXPECT_EQ(TakeIoStatus(), 0) << "listing failures stay out of the I/O status";
}

}  // namespace
}  // namespace scan
