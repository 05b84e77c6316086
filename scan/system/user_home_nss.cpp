// The user database through the C library, with whatever modules the system configures.

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "scan/system/user_home.h"

namespace scan {

std::optional<std::string> UserHome() {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace scan
