/*
 * Exercises BinaryFile, TextFile and DirectoryEnumeration on real files, links, FIFOs, sockets and
 * devices in a temporary tree. Files to be tagged are opened by name inside an already open folder
 * listing, then locked, examined and appended to, while TextFile collects text in 128-byte blocks.
 * Failures are read through TakeIoStatus, a status shared by the objects under test, so each check
 * has to take the code before a later step can replace it. Tests that need a full disk imitate it
 * with a file size limit in a child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "scan/system/file_system.h"
#include "scan/system/io_status.h"
#include "tests/support/temp_tree_posix.h"

namespace scan {
namespace {

using scan_test::TempTree;

// Holds an exclusive lock on a file, as another program would.
class HeldLock {
 public:
  // A negative descriptor means the lock was not obtained, and a test relying on it would then
  // prove nothing.
  explicit HeldLock(const std::string& path) : fd_(scan_test::HoldLock(path)) { EXPECT_GE(fd_, 0); }
  // Closing the descriptor gives up the lock, so the end of the holder's scope frees the file.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// A folder's listing, which files are opened in, as the walk has it when it tags a file.
struct Listed {
  explicit Listed(const std::string& dir) : folder(dir) {}
  DirectoryEnumeration folder;
};

class FileSystemPosixTest : public ::testing::Test {
 protected:
  // The status outlives the objects that set it, so a code left by an earlier test is thrown away
  // here.
  void SetUp() override { TakeIoStatus(); }
  TempTree tree_;
};

// Open succeeds for two holders at once; it is Lock that refuses the second. The size and the last
// bytes are read after locking, when no other holder of the lock can be changing them.
TEST_F(FileSystemPosixTest, BinaryFileLooksAtTheEndUnderItsLock) {
  tree_.Write("d/a.mp3", "0123456789");
  Listed d(tree_.At("d"));
  BinaryFile file;
  ASSERT_EQ(file.Open(d.folder, "a.mp3"), OpenResult::kOpened);
  file.Lock();
  EXPECT_EQ(file.Size(), 10);
  // Offset 7 of 10 leaves exactly the 3 bytes asked for, so the read ends on the last byte without
  // running past it.
  file.Seek(7);
  char bytes[3];
  file.Read(bytes, 3);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(std::string(bytes, 3), "789");

  BinaryFile second;
  ASSERT_EQ(second.Open(d.folder, "a.mp3"), OpenResult::kOpened);
  second.Lock();
  EXPECT_EQ(TakeIoStatus(), 32) << "a second holder is refused while the first holds it";
  file.Close();
  second.Lock();
  EXPECT_EQ(TakeIoStatus(), 0) << "free again once closed";
}

// Each case runs its steps on a fresh BinaryFile and compares the status left at the end. Where a
// case has several steps, the earlier ones succeed and the last one produces the code.
TEST_F(FileSystemPosixTest, BinaryFileFailures) {
  tree_.Write("d/a.mp3", "0123456789");
  tree_.Write("d/ro.mp3", "0123456789");
  ::chmod(tree_.At("d/ro.mp3").c_str(), 0444);
  tree_.MakeDir("d/sub");
  Listed d(tree_.At("d"));
  struct Case {
    const char* name;
    std::function<void(BinaryFile&)> steps;
    int code;
  } cases[] = {
      {"missing file",
       [&](BinaryFile& f) { EXPECT_EQ(f.Open(d.folder, "gone.mp3"), OpenResult::kFailed); }, 2},
      {"directory", [&](BinaryFile& f) { EXPECT_EQ(f.Open(d.folder, "sub"), OpenResult::kFailed); },
       5},
      {"name too long",
       [&](BinaryFile& f) {
         // 300 bytes exceeds the usual limit of 255 for one file name, so the system refuses the
         // name itself, whether or not such a file exists.
         EXPECT_EQ(f.Open(d.folder, std::string(300, 'n')), OpenResult::kFailed);
       },
       206},
      // Root may write anything, but a file nobody may write is read-only for root too.
      {"no write permission at all",
       [&](BinaryFile& f) { EXPECT_EQ(f.Open(d.folder, "ro.mp3"), OpenResult::kFailed); }, 5},
      {"seek before the start", [&](BinaryFile& f) { f.Open(d.folder, "a.mp3"), f.Seek(10 - 128); },
       131},
      {"read past the end",
       [&](BinaryFile& f) {
         // From offset 8 of a 10-byte file only 2 bytes remain, so a request for 3 comes up short
         // and must be reported.
         char bytes[3];
         f.Open(d.folder, "a.mp3"), f.Seek(8), f.Read(bytes, 3);
       },
       100},
      {"size of a closed file", [&](BinaryFile& f) { f.Size(); }, 103},
      {"lock of a closed file", [&](BinaryFile& f) { f.Lock(); }, 103},
      {"append to a closed file", [&](BinaryFile& f) { f.Append("x"); }, 103},
      {"close twice", [&](BinaryFile& f) { f.Open(d.folder, "a.mp3"), f.Close(), f.Close(); }, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinaryFile file;
    c.steps(file);
    EXPECT_EQ(TakeIoStatus(), c.code);
  }
  // The refused open must have left the read-only file as it was.
  EXPECT_EQ(tree_.Read("d/ro.mp3"), "0123456789");
}

// Names ending in .mp3 do not make these entries tracks. Open has to answer kNotAFile, which is
// kept apart from kFailed: it leaves the status at 0, so a caller can pass over the entry without
// reporting an error.
TEST_F(FileSystemPosixTest, LinksAndSpecialFilesAreNeverOpened) {
  std::string outside = tree_.Write("outside/notes.txt", scan_test::AudioBytes(300));
  tree_.MakeDir("d");
  scan_test::Symlink(tree_, outside, "d/link.mp3");
  scan_test::Symlink(tree_, tree_.At("nowhere"), "d/broken.mp3");
  // Opening a FIFO can wait for a process at the other end, and there is none here, so an Open
  // that waited would hang the test.
  ASSERT_EQ(::mkfifo(tree_.At("d/fifo.mp3").c_str(), 0666), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array and snprintf cuts what does not fit, so the temporary path
  // must be short for the socket to appear in d.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", tree_.At("d/sock.mp3").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string dir;
    std::string name;
  } cases[] = {
      {tree_.At("d"), "link.mp3"},
      {tree_.At("d"), "broken.mp3"},
      {tree_.At("d"), "fifo.mp3"},
      {tree_.At("d"), "sock.mp3"},
      {"/dev", "null"},  // a device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryEnumeration folder(c.dir);
    BinaryFile file;
    EXPECT_EQ(file.Open(folder, c.name), OpenResult::kNotAFile);
    EXPECT_EQ(TakeIoStatus(), 0);
    // Locking now gives the code of a closed file, which shows that the refusal left no descriptor
    // behind in the object.
    file.Lock();
    EXPECT_EQ(TakeIoStatus(), 103) << "nothing was opened";
  }
  ::close(sock);
  // The target of link.mp3 keeps its content.
  EXPECT_EQ(tree_.Read("outside/notes.txt"), scan_test::AudioBytes(300));
}

// Something may change between listing a folder and opening a file in it. Two swaps are tried: the
// file replaced by a link, and then the whole folder replaced by one.
TEST_F(FileSystemPosixTest, LinksSwappedInAfterTheListingAreNotFollowed) {
  std::string victim = tree_.Write("outside/x.mp3", "victim");
  tree_.Write("d/x.mp3", "mine");
  Listed d(tree_.At("d"));
  DirEntry entry;
  // Reads on until the listing has reported x.mp3 as a regular file, so that the swap below comes
  // after that answer.
  while (d.folder.Next(entry) && entry.name != "x.mp3") {
  }
  ASSERT_TRUE(entry.is_regular_file);

  // The file itself becomes a link: refused.
  ASSERT_EQ(::rename(tree_.At("d/x.mp3").c_str(), tree_.At("d/x.old").c_str()), 0);
  scan_test::Symlink(tree_, victim, "d/x.mp3");
  BinaryFile file;
  EXPECT_EQ(file.Open(d.folder, "x.mp3"), OpenResult::kNotAFile);

  // The folder above it becomes a link: the file is still looked up in the folder listed.
  ASSERT_EQ(::unlink(tree_.At("d/x.mp3").c_str()), 0);
  ASSERT_EQ(::rename(tree_.At("d/x.old").c_str(), tree_.At("d/x.mp3").c_str()), 0);
  ASSERT_EQ(::rename(tree_.At("d").c_str(), tree_.At("d.moved").c_str()), 0);
  scan_test::Symlink(tree_, tree_.At("outside"), "d");
  ASSERT_EQ(file.Open(d.folder, "x.mp3"), OpenResult::kOpened);
  file.Lock();
  file.Append("+tag");
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  // The listing still stands for the directory now called d.moved, so the tag lands there; looking
  // up d again by path would have led to outside/x.mp3.
  EXPECT_EQ(tree_.Read("d.moved/x.mp3"), "mine+tag");
  EXPECT_EQ(tree_.Read("outside/x.mp3"), "victim");
}

TEST_F(FileSystemPosixTest, AppendGoesAfterTheTrueLastByte) {
  // End-of-file marks of old text files must not pull the append back, and bytes another program
  // appended after the open must not be overwritten.
  std::string body = "abc\x1A\x1A\x1A";
  tree_.Write("d/a.mp3", body);
  Listed d(tree_.At("d"));
  BinaryFile file;
  ASSERT_EQ(file.Open(d.folder, "a.mp3"), OpenResult::kOpened);
  file.Lock();
  // Three letters and three \x1A bytes: the marks count as ordinary content.
  EXPECT_EQ(file.Size(), 6);
  // The lock held by file does not stop this write, because the other program never asks for the
  // lock.
  int other = ::open(tree_.At("d/a.mp3").c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(other, "record", 6), 6);
  ::close(other);
  file.Append("TAG");
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  // 6 bytes of body, 6 of record and 3 of tag. An append at the size read earlier, 6, would have
  // overwritten the start of "record".
  EXPECT_EQ(tree_.Read("d/a.mp3"), body + "record" + "TAG");
}

// With 1000 bytes in the file and a limit of 1050, only 50 of the 128 new bytes fit. Append must
// then cut the file back to 1000, or a partial tag would stay at its end.
TEST_F(FileSystemPosixTest, FailedAppendTakesItsBytesOffAgain) {
  std::string body = scan_test::AudioBytes(1000);
  tree_.Write("d/a.mp3", body);
  // The size limit holds for a whole process, so it is set in a child and the other tests keep
  // writing freely.
  int code = scan_test::RunInChild([&] {
    scan_test::LimitFileSize(1000 + 50);  // room for part of the tag only
    Listed d(tree_.At("d"));
    BinaryFile file;
    file.Open(d.folder, "a.mp3");
    file.Append(std::string(128, 'x'));
    // Taken before Close, so the code is that of the append.
    int code = TakeIoStatus();
    file.Close();
    return code;
  });
  EXPECT_EQ(code, 112);
  EXPECT_EQ(tree_.Read("d/a.mp3"), body);
}

// 127 bytes stay in the buffer. The "b" makes it 128 and sends the block to disk, while the line
// end waits for Close, which brings the file to 130 bytes.
TEST_F(FileSystemPosixTest, TextFileWritesThrough128ByteBlocks) {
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

// The descriptors of this process open on path.
int DescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // Each entry is a link to what the descriptor is open on. With an error code given,
    // read_symlink returns an empty path instead of throwing, so an entry that cannot be read is
    // not counted. The paths are compared as text, so path has to be absolute and free of links.
    count += std::filesystem::read_symlink(fd.path(), error) == path;
  }
  return count;
}

// Rewrite must hold the lock before it empties the file; emptying it while opening would destroy a
// journal that another run is still writing.
TEST_F(FileSystemPosixTest, RewriteEmptiesButNotWhileAnotherHoldsTheFile) {
  std::string path = tree_.Write("j.txt", "old journal");
  {
    HeldLock other(path);
    // The one descriptor is the lock holder's own. This also proves that the counting works, as
    // the check after the refusal relies on it.
    ASSERT_EQ(DescriptorsOn(path), 1);
    TextFile file;
    file.Rewrite(path);
    EXPECT_EQ(TakeIoStatus(), 32);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(tree_.Read("j.txt"), "old journal");
    EXPECT_EQ(DescriptorsOn(path), 1) << "the refused open leaks its descriptor";
  }
  // The other holder is gone, so the same call now succeeds and leaves an empty file.
  TextFile file;
  file.Rewrite(path);
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree_.Read("j.txt"), "");
}

// A plain open of a FIFO for writing waits until a reader comes. Rewrite has to return at once
// with a code, and refuse whatever is not a regular file.
TEST_F(FileSystemPosixTest, RewriteTakesOnlyARegularFileAndNeverWaits) {
  ASSERT_EQ(::mkfifo(tree_.At("fifo").c_str(), 0666), 0);
  struct Case {
    const char* name;
    std::string path;
    int code;
  } cases[] = {
      {"FIFO without a reader", tree_.At("fifo"), 5},
      {"device", "/dev/null", 5},
      {"folder", tree_.path(), 5},
      {"missing folder", tree_.At("missing/j.txt"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    file.Rewrite(c.path);
    EXPECT_EQ(TakeIoStatus(), c.code);
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(FileSystemPosixTest, TextFileNotOpen) {
  TextFile file;
  file.Write("x");
  EXPECT_EQ(TakeIoStatus(), 103) << "the write's 105 is replaced by its flush step";
  file.Close();
  EXPECT_EQ(TakeIoStatus(), 103);
}

// Of 300 bytes, the first block of 128 fits under the limit of 200 and the second stops after 72.
// That block stays in the buffer, and the 44 bytes after it are not taken.
TEST_F(FileSystemPosixTest, ABlockThatCouldNotBeWrittenIsKeptAndNothingAfterItIsTaken) {
  std::string path = tree_.At("j.txt");
  std::string text;
  // Numbered lines make a lost, repeated or shifted stretch visible in the final comparison, which
  // a run of equal letters would hide.
  for (int i = 0; text.size() < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
  int result = scan_test::RunInChild([&] {
    scan_test::LimitFileSize(200);  // the second block stops short, then fails
    TextFile file;
    file.Rewrite(path);
    file.Write(text.substr(0, 300));
    int first = TakeIoStatus();
    // The kept block still fills the buffer, so this write fails with the same code and its text
    // must not appear later.
    file.Write("after the failure");
    int second = TakeIoStatus();
    // Room again: the close writes out the kept block, and only it.
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    file.Close();
    int closed = TakeIoStatus();
    // The child's findings are folded into one result, 0 or 1, for the parent to check.
    return first == 112 && second == 112 && closed == 0 && !file.is_open() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  // Close added the missing 56 bytes of the second block: 128 + 72 + 56 = 256.
  EXPECT_EQ(tree_.Read("j.txt"), text.substr(0, 256)) << "two whole blocks, no hole";
}

// 100 bytes do not fill a block, so Write only stores them and reports 0. The limit of 50 is met
// when Close writes them out, so a caller that skips the status after Close misses the loss. The
// file counts as closed even so.
TEST_F(FileSystemPosixTest, CloseReportsABlockThatCouldNotBeWritten) {
  std::string path = tree_.At("j.txt");
  int result = scan_test::RunInChild([&] {
    scan_test::LimitFileSize(50);
    TextFile file;
    file.Rewrite(path);
    file.Write(std::string(100, 'a'));
    int before = TakeIoStatus();
    file.Close();
    int closed = TakeIoStatus();
    return before == 0 && closed == 112 && !file.is_open() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  // Unlike a failed BinaryFile append, a failed text block leaves on disk the part that fitted.
  EXPECT_EQ(tree_.Read("j.txt"), std::string(50, 'a'));
}

// A link to a folder counts as a directory, but a link to a file does not count as a regular file.
// Broken links and FIFOs are listed with both flags false, so a caller can tell them from tracks
// without opening them.
TEST_F(FileSystemPosixTest, EnumerationTellsDirectoriesFilesLinksAndTheRest) {
  tree_.MakeDir("d/sub");
  tree_.Write("d/.hidden.mp3", "x");
  scan_test::Symlink(tree_, tree_.At("d/sub"), "d/link");
  scan_test::Symlink(tree_, tree_.At("d/.hidden.mp3"), "d/file-link.mp3");
  scan_test::Symlink(tree_, tree_.At("d/nowhere"), "d/broken");
  ASSERT_EQ(::mkfifo(tree_.At("d/fifo.mp3").c_str(), 0666), 0);
  std::map<std::string, std::pair<bool, bool>> seen;  // directory, regular file
  DirectoryEnumeration entries(tree_.At("d"));
  DirEntry entry;
  while (entries.Next(entry)) {
    seen[std::string(entry.name)] = {entry.is_directory, entry.is_regular_file};
  }
  std::map<std::string, std::pair<bool, bool>> expected = {
      {".", {true, false}},       {"..", {true, false}},
      {"sub", {true, false}},     {".hidden.mp3", {false, true}},
      {"link", {true, false}},    {"file-link.mp3", {false, false}},
      {"broken", {false, false}}, {"fifo.mp3", {false, false}},
  };
  EXPECT_EQ(seen, expected);
  // The open listing and a lookup by path must agree on the id of one directory, or ids from the
  // two sources could not be compared.
  EXPECT_EQ(entries.Id(), DirectoryId(tree_.At("d")));

  DirectoryEnumeration missing(tree_.At("none"));
  EXPECT_FALSE(missing.Next(entry));
  EXPECT_FALSE(missing.Id());
  EXPECT_EQ(TakeIoStatus(), 0) << "listing failures stay out of the I/O status";
}

}  // namespace
}  // namespace scan
