#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ChildResult {
  int exit_status = -1;  // the exit code, or -1 when the child did not exit normally
  std::string output;    // its standard output
};

/// Runs a program (looked up in PATH) with this process's environment plus env (NAME, value
/// pairs that replace or add variables), waits for it and returns what it printed. Its standard
/// error goes to ours.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

/// An X server on a virtual screen (Xvfb, 24 bits a pixel) that lives as long as this object, as a
/// user's display outlives the programs shown on it.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  /// The value for DISPLAY, such as ":3".
  const std::string& name() const { return name_; }

 private:
  int pid_ = -1;
  std::string name_;
};

/// The path of this program, to run it again in another mode.
std::string SelfPath();

/// Whether PATH names an executable program called name.
bool HaveProgram(const std::string& name);

}  // namespace bench
