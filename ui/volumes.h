#pragma once

// The volumes the drive selector offers, in place of drive letters: mounted file systems as a file
// manager shows them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// One line of the mount table.
struct MountEntry {
  std::string mount_path;
  std::string fs_type;
  std::string source;  // the device, share or pseudo name mounted
};

/// The lines of a table in the format of /proc/self/mountinfo, in its order; mount paths with
/// their octal escapes undone. Malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

/// A name in the system's label links (/dev/disk/by-label) as the label it stands for: udev writes
/// the bytes it does not want in a link name as \xHH ("Ma\x20Musique"). Anything else, an
/// incomplete escape included, stays as it is.
std::string UnescapeUdev(std::string_view name);

enum class VolumeKind { kFixed, kRemovable, kCdRom, kNetwork, kRam };

struct Volume {
  std::string path;
  VolumeKind kind;
  /// As the selector shows it: "/ [label]", "/mnt/nas //server/share", "/media/x/usb".
  std::string text;
};

/// Where the volumes come from: the system, or a fake table in tests.
struct VolumeSource {
  std::function<std::string()> mount_info;  // text in the format of /proc/self/mountinfo
  std::function<std::string(const std::string& device)> label;  // "" for none
};

/// /proc/self/mountinfo and the system's label links.
VolumeSource SystemVolumeSource();

/// The volumes of the source's mount table a file manager would show: the root, data and home
/// volumes, removable and network mounts, RAM disks, but no pseudo file system and nothing
/// mounted below /proc, /sys, /dev, /run (its /run/media excepted) or the system's own
/// directories. Sorted by path; a path mounted over keeps its top mount.
std::vector<Volume> ListVolumes(const VolumeSource& source);

/// The volume among paths that holds dir: the longest that is dir or one of its ancestors; ""
/// when none does.
std::string VolumeOf(const std::vector<std::string>& paths, const std::string& dir);

}  // namespace ui
