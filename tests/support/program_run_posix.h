#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scan_test {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

/// Runs a program (argv[0] is its path) with its standard output and error caught. In the child,
/// prepare runs first; it may end the child with an exit code of its own.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::function<void()>& prepare = {});

/// In a child: mounts home over the home directory the user database gives, for this process
/// alone (a mount namespace of its own, and a user namespace when not root), so that a command's
/// journal lands there. False where no namespace can be had.
bool MountPrivateHome(const std::string& home);

}  // namespace scan_test
