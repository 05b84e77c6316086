// The user database of a static program: the C library's lookup would load the modules of the
// system it runs on, built for another C library or none, and may fail or crash there. The passwd
// file is the one source every Linux system has.

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "scan/system/user_home.h"

namespace scan {

std::optional<std::string> UserHome() {
  std::ifstream in(kPasswdFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return HomeInPasswd(text, ::getuid());
}

}  // namespace scan
