// The temporary trees, and what the tests do with processes, on POSIX systems.

#include "tests/support/temp_tree_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace scan_test {

TempTree::TempTree() {
  // An array rather than a pointer to a literal, because mkdtemp writes the name it chose over the
  // X's; the path is taken from it afterwards.
  char pattern[] = "/tmp/morvane-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempTree::~TempTree() {
  // A scan leaves the process inside the tree.
  (void)::chdir("/");
  std::error_code ignored;
  // Folders a test closed are opened again so that they can be emptied. Each one is changed when
  // the iterator reaches it, before the next increment goes inside. Links are left out because
  // chmod follows them and would change a target that may lie outside the tree. Errors are
  // ignored, as a destructor must not throw.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ignored);
}

std::string TempTree::Write(const std::string& relative, const std::string& bytes) const {
  fs::path file = At(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string TempTree::MakeDir(const std::string& relative) const {
  fs::create_directories(At(relative));
  return At(relative);
}

void TempTree::SetReadOnly(const std::string& relative) const {
  if (::chmod(At(relative).c_str(), 0444) != 0) {
    throw std::runtime_error("cannot make read-only " + At(relative));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

// The zero length left in the struct means up to the end of the file, however long it grows. An
// open file description lock belongs to the opening, not to the process, so a second open of the
// same file conflicts even within one process; a plain F_SETLK lock would not. The call does not
// wait: a lock held elsewhere makes it fail at once.
bool TakeRunLock(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

}  // namespace

// Closing the descriptor drops the lock again, so asking leaves nothing held. A file that cannot
// be opened for reading and writing gives false too.
bool CanLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  bool free = fd >= 0 && TakeRunLock(fd);
  if (fd >= 0) ::close(fd);
  return free;
}

int HoldLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd >= 0 && !TakeRunLock(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Symlink(const TempTree& tree, const std::string& target, const std::string& relative) {
  fs::path link = tree.At(relative);
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target, link);
}

void GiveTo(const TempTree& tree, unsigned uid, unsigned gid) {
  ::chmod(tree.path().c_str(), 0755);
  ::lchown(tree.path().c_str(), uid, gid);
  // lchown changes a link itself, so what it points to keeps its owner.
  for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
    ::lchown(entry.path().c_str(), uid, gid);
  }
}

int ChildWaitStatus(const std::function<int()>& body, bool unprivileged) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0) {
      // The user id goes last: once it is dropped, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(250);
      }
    }
    // Kept when body throws, so an exception shows as exit code 251, while 250 means the
    // privileges could not be dropped. The child leaves by _exit, so the parent's objects copied
    // by fork, such as a tree, are not destroyed there.
    int result = 251;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

namespace {

int ExitCode(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int RunInUnprivilegedChild(const std::function<int()>& body) {
  return ExitCode(ChildWaitStatus(body, true));
}

// By default SIGXFSZ would kill the process at the first write past the limit; ignored, the write
// fails with EFBIG. Only the soft limit is lowered, since a lowered hard limit could not be raised
// again without privileges.
void LimitFileSize(unsigned long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

int RunInChild(const std::function<int()>& body) { return ExitCode(ChildWaitStatus(body, false)); }

}  // namespace scan_test
