#pragma once

#include <string>

namespace ui_test {

/// One line of a mount table in the format of /proc/self/mountinfo: type mounted on path from
/// source.
inline std::string MountLine(const std::string& path, const std::string& type,
                             const std::string& source) {
  return "30 1 8:1 / " + path + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

}  // namespace ui_test
