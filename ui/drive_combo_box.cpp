/*
 * Offers the mounted volumes in a Qt combo box, each with an icon for its kind. The constructor
 * reads the volumes once and adds a row for each in the same order, then chooses the one holding
 * the current directory. Drive uses the row as an index into volumes_, so rows must not be added,
 * removed or sorted separately.
 */
#include "ui/drive_combo_box.h"

#include <QFile>
#include <QStyle>
#include <algorithm>

#include "ui/platform.h"

namespace ui {
namespace {

QStyle::StandardPixmap IconOf(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::kRemovable:
      return QStyle::SP_DriveFDIcon;
    case VolumeKind::kCdRom:
      return QStyle::SP_DriveCDIcon;
    case VolumeKind::kNetwork:
      return QStyle::SP_DriveNetIcon;
    case VolumeKind::kFixed:
    case VolumeKind::kRam:  // Qt has no picture of its own for a RAM disk
      break;
  }
  return QStyle::SP_DriveHDIcon;
}

}  // namespace

DriveComboBox::DriveComboBox(const VolumeSource& source, QWidget* parent)
    : QComboBox(parent), volumes_(ListVolumes(source)) {
  for (const Volume& volume : volumes_) {
    addItem(style()->standardIcon(IconOf(volume.kind)),
            QFile::decodeName(QByteArray::fromStdString(volume.text)));
  }
  SetDriveOf(CurrentDirectory());
}

std::string DriveComboBox::Drive() const {
  int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(volumes_.size())) return {};
  return volumes_[index].path;
}

void DriveComboBox::SetDriveOf(const std::string& dir) {
  std::string path = VolumeOf(VolumePaths(), dir);
  auto found = std::find_if(volumes_.begin(), volumes_.end(),
                            [&path](const Volume& volume) { return volume.path == path; });
  // With -1 no row is chosen and Drive gives "". A change of row made here also emits
  // currentIndexChanged, as a choice by the user does.
  setCurrentIndex(found == volumes_.end() ? -1 : static_cast<int>(found - volumes_.begin()));
}

std::vector<std::string> DriveComboBox::VolumePaths() const {
  std::vector<std::string> paths;
  for (const Volume& volume : volumes_) paths.push_back(volume.path);
  return paths;
}

}  // namespace ui
