// The window's system calls on POSIX systems.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "ui/platform.h"

namespace ui {
namespace {

constexpr const char* kLabelLinks = "/dev/disk/by-label";

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes bytes it does not want in a link name as \xHH ("Ma\x20Musique").
std::string UnescapeUdev(const std::string& name) {
  std::string text;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        HexDigit(name[i + 2]) >= 0 && HexDigit(name[i + 3]) >= 0) {
      text += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
      i += 3;
    } else {
      text += name[i];
    }
  }
  return text;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DeviceLabel(const std::string& device) {
  if (!device.starts_with("/dev/")) return {};
  std::string target = RealPath(device);
  if (target.empty()) return {};
  std::unique_ptr<DIR, DirCloser> links(::opendir(kLabelLinks));
  if (!links) return {};
  while (const struct dirent* entry = ::readdir(links.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (RealPath(std::string(kLabelLinks) + "/" + name) == target) return UnescapeUdev(name);
  }
  return {};
}

void ChangeDirectory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) throw scan::EInOutError(scan::IoCodeFromErrno(errno));
}

std::string CurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // A directory removed while current is given with a mark, not as a path.
  if (buffer.empty() || buffer.front() != '/') return {};
  return buffer;
}

std::vector<std::string> VisibleSubdirectories(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
  if (!listing) return names;
  while (const struct dirent* entry = ::readdir(listing.get())) {
    if (entry->d_name[0] == '.') continue;  // ".", ".." and hidden names
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_directory =
          ::fstatat(::dirfd(listing.get()), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_directory) names.emplace_back(entry->d_name);
  }
  return names;
}

}  // namespace ui
