/*
 * Runs a program in a forked child whose standard output and error go to two files in a temporary
 * tree, which the parent reads back once the child has ended. The mount helper is meant for the
 * child's prepare step, before the program replaces the process, since the namespace it enters
 * stays with the process across exec.
 */
#include "tests/support/program_run_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

bool WriteTo(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::function<void()>& prepare) {
  TempTree outputs;
  const std::string out = outputs.At("out"), err = outputs.At("err");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (prepare) prepare();
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ProgramResult result;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

bool MountPrivateHome(const std::string& home) {
  // Read before unshare: in a new user namespace with no id map yet, both calls would give the
  // overflow id instead.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    // Not root: a user namespace of our own, where we keep our own ids.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without root, the kernel accepts a gid_map only after setgroups has been denied.
    WriteTo("/proc/self/setgroups", "deny");
    if (!WriteTo("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteTo("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  const struct passwd* user = ::getpwuid(uid);
  // Made private first, so that the bind mount does not spread back to the namespace this one was
  // copied from.
  return user != nullptr && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(home.c_str(), user->pw_dir, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace scan_test
