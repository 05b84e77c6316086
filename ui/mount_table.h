#pragma once

// Where the Qt window learns the system's volumes: the mount table and the devices' labels.

#include <string>

namespace ui {

/// The text of the process's mount table, in the format of /proc/self/mountinfo; "" when it
/// cannot be read.
std::string ReadMountInfo();

/// The file-system label of a block device ("/dev/sda1"), as the system's label links give it;
/// "" for none.
std::string DeviceLabel(const std::string& device);

}  // namespace ui
