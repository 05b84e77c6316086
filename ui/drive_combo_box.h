#pragma once

#include <QComboBox>
#include <string>
#include <vector>

#include "ui/volumes.h"

namespace ui {

/// The drive selector for a system without drive letters: the mounted volumes a file manager
/// shows, each with an icon by kind. It starts on the volume that holds the process's current
/// directory and signals currentIndexChanged when another volume is chosen.
class DriveComboBox : public QComboBox {
 public:
  explicit DriveComboBox(const VolumeSource& source, QWidget* parent = nullptr);

  /// The chosen volume's path; "" when none is chosen.
  std::string Drive() const;
  /// Chooses the volume that holds dir; none when no volume does.
  void SetDriveOf(const std::string& dir);
  std::vector<std::string> VolumePaths() const;

 private:
  std::vector<Volume> volumes_;
};

}  // namespace ui
