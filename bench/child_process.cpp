/*
 * Runs child programs for the benches: one call spawns a command with a changed environment,
 * collects its standard output through a pipe and gives back its exit status. An object keeps an
 * Xvfb server alive for as long as it exists, and two helpers find the running executable and look
 * a program up in PATH. System failures come out as std::system_error built from errno.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>

extern char** environ;

namespace bench {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The pointers borrow the strings' own buffers, so the vector passed in must outlive them
// unchanged. The final null ends the list, as the spawn calls require.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> args = argv;
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string variable = *e;
    bool replaced = false;
    // The "=" keeps the match to whole names: replacing HOME drops "HOME=/root" but leaves
    // "HOMEPAGE=x".
    for (const auto& [name, value] : env) replaced |= variable.starts_with(name + "=");
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);

  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy dup2 makes as its standard
  // output stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) Fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> c_args = CStrings(args);
  std::vector<char*> c_env = CStrings(variables);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    // posix_spawnp returns its error rather than setting errno, where Fail looks for it.
    errno = rc;
    Fail("spawn " + args[0]);
  }

  ChildResult result;
  char buffer[4096];
  // Reading comes before waiting: a child that fills the pipe would otherwise block and never
  // exit.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  // A child ended by a signal has no exit code and gives -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

VirtualDisplay::VirtualDisplay() {
  // The server writes its display number to the descriptor given, once it takes connections.
  int pipe_fds[2];
  // No close-on-exec here: Xvfb must inherit the write end under the same number its arguments
  // name.
  if (::pipe(pipe_fds) != 0) Fail("pipe");
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(pipe_fds[1]),
                                   "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> c_args = CStrings(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    errno = rc;
    Fail("spawn Xvfb");
  }
  pid_ = pid;
  std::string number;
  char c;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
  if (number.empty()) {
    errno = 0;
    Fail("Xvfb gave no display");
  }
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  ::kill(pid_, SIGTERM);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string SelfPath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) Fail("readlink /proc/self/exe");
  // readlink adds no final null, so the length comes from its result.
  return std::string(buffer, static_cast<size_t>(n));
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace bench
