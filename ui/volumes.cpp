#include "ui/volumes.h"

#include <QString>
#include <algorithm>
#include <array>
#include <map>

#include "ui/mount_table.h"

namespace ui {
namespace {

using namespace std::string_view_literals;

// Kernel and desktop plumbing, never a place for files of the user's.
constexpr std::array kPseudoTypes = {
    "autofs"sv,
    "binfmt_misc"sv,
    "bpf"sv,
    "cgroup"sv,
    "cgroup2"sv,
    "configfs"sv,
    "debugfs"sv,
    "devpts"sv,
    "devtmpfs"sv,
    "efivarfs"sv,
    "fuse.gvfsd-fuse"sv,
    "fuse.portal"sv,
    "fusectl"sv,
    "hugetlbfs"sv,
    "mqueue"sv,
    "nsfs"sv,
    "proc"sv,
    "pstore"sv,
    "rpc_pipefs"sv,
    "securityfs"sv,
    "selinuxfs"sv,
    "sysfs"sv,
    "tracefs"sv,
};

constexpr std::array kNetworkTypes = {
    "afs"sv,       "ceph"sv,  "cifs"sv, "davfs"sv, "fuse.rclone"sv, "fuse.sshfs"sv,
    "glusterfs"sv, "ncpfs"sv, "nfs"sv,  "nfs4"sv,  "smb3"sv,        "smbfs"sv,
};

// The system's own trees: whatever is mounted there is the system's business.
constexpr std::array kSystemTrees = {
    "/bin"sv,    "/boot"sv, "/dev"sv, "/efi"sv,  "/etc"sv,  "/lib"sv, "/lib32"sv, "/lib64"sv,
    "/libx32"sv, "/proc"sv, "/run"sv, "/sbin"sv, "/snap"sv, "/sys"sv, "/usr"sv,   "/var"sv,
};

// Where udisks and desktops mount removable media; below /run only /run/media is the user's.
constexpr std::array kRemovableTrees = {"/media"sv, "/run/media"sv};

bool IsIn(const auto& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// path is tree or lies below it.
bool IsUnder(std::string_view path, std::string_view tree) {
  if (tree == "/") return true;
  return path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/');
}

bool IsUnderAny(std::string_view path, const auto& trees) {
  return std::any_of(trees.begin(), trees.end(),
                     [path](std::string_view tree) { return IsUnder(path, tree); });
}

bool IsShown(const MountEntry& mount) {
  if (IsIn(kPseudoTypes, mount.fs_type)) return false;
  if (mount.mount_path == "/") return true;
  // The media trees themselves hold only mount points; the mounts below them are shown.
  if (IsIn(kRemovableTrees, mount.mount_path)) return false;
  if (IsUnderAny(mount.mount_path, kRemovableTrees)) return true;
  // /tmp is the system's scratch space, even when it is a RAM disk.
  if (mount.mount_path == "/tmp") return false;
  return !IsUnderAny(mount.mount_path, kSystemTrees);
}

VolumeKind KindOf(const MountEntry& mount) {
  if (IsIn(kNetworkTypes, mount.fs_type)) return VolumeKind::kNetwork;
  if (mount.fs_type == "tmpfs" || mount.fs_type == "ramfs") return VolumeKind::kRam;
  if (mount.fs_type == "iso9660" || mount.fs_type == "udf" || mount.source.starts_with("/dev/sr")) {
    return VolumeKind::kCdRom;
  }
  if (IsUnderAny(mount.mount_path, kRemovableTrees)) return VolumeKind::kRemovable;
  return VolumeKind::kFixed;
}

std::string LowerCase(const std::string& text) {
  return QString::fromUtf8(text).toLower().toUtf8().toStdString();
}

std::string TextOf(const std::string& path, VolumeKind kind, const MountEntry& mount,
                   const VolumeSource& source) {
  switch (kind) {
    case VolumeKind::kNetwork:
      return path + " " + LowerCase(mount.source);
    case VolumeKind::kRemovable:
      // Not read, like a floppy drive: a slow or absent medium must not hold up the list.
      return path;
    case VolumeKind::kFixed:
    case VolumeKind::kCdRom:
    case VolumeKind::kRam:
      break;
  }
  std::string label = source.label ? source.label(mount.source) : std::string();
  return path + " [" + LowerCase(label) + "]";
}

// \040 and the like: the kernel escapes space, tab, newline and backslash in paths.
std::string UnescapeOctal(std::string_view field) {
  auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> fields = Fields(line);
    auto separator =
        std::find(fields.begin() + std::min<size_t>(fields.size(), 6), fields.end(), "-"sv);
    if (fields.size() < 6 || fields.end() - separator < 3) continue;
    mounts.push_back(MountEntry{UnescapeOctal(fields[4]), UnescapeOctal(separator[1]),
                                UnescapeOctal(separator[2])});
  }
  return mounts;
}

std::string UnescapeUdev(std::string_view name) {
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

VolumeSource SystemVolumeSource() { return VolumeSource{&ReadMountInfo, &DeviceLabel}; }

std::vector<Volume> ListVolumes(const VolumeSource& source) {
  std::string table = source.mount_info ? source.mount_info() : std::string();
  // Later lines mount over earlier ones at the same path.
  std::map<std::string, MountEntry> top;
  for (MountEntry& mount : ParseMountInfo(table)) top[mount.mount_path] = std::move(mount);

  std::vector<Volume> volumes;
  for (const auto& [path, mount] : top) {
    if (!IsShown(mount)) continue;
    VolumeKind kind = KindOf(mount);
    volumes.push_back(Volume{path, kind, TextOf(path, kind, mount, source)});
  }
  return volumes;
}

std::string VolumeOf(const std::vector<std::string>& paths, const std::string& dir) {
  std::string best;
  for (const std::string& path : paths) {
    if (IsUnder(dir, path) && path.size() > best.size()) best = path;
  }
  return best;
}

}  // namespace ui
