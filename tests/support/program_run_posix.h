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

}  // namespace scan_test
