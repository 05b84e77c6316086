// The mount table and the devices' labels on Linux. The label links are listed through the
// scan's file layer, as every directory the window reads.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "scan/system/file_system.h"
#include "ui/mount_table.h"
#include "ui/volumes.h"

namespace ui {
namespace {

constexpr const char* kLabelLinks = "/dev/disk/by-label";

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DeviceLabel(const std::string& device) {
  if (!device.starts_with("/dev/")) return {};
  std::string target = RealPath(device);
  if (target.empty()) return {};
  scan::DirectoryEnumeration links(kLabelLinks);
  scan::DirEntry entry{};
  while (links.Next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string name(entry.name);
    if (RealPath(std::string(kLabelLinks) + "/" + name) == target) return UnescapeUdev(name);
  }
  return {};
}

}  // namespace ui
