#pragma once

#include <QListWidget>
#include <map>
#include <string>
#include <vector>

namespace ui {

/// The directory list: the chain from "/" down to the current directory with open folders, then
/// the current directory's subdirectories that are not hidden, sorted without regard to case,
/// with closed folders. A double-click or Enter opens a directory; a single click or the arrows
/// only highlight one. Each volume keeps the directory last opened on it, as drives do on Windows.
class DirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  /// Starts on the process's current directory.
  explicit DirectoryListBox(QWidget* parent = nullptr);

  /// The opened directory as a full path: "/" for the root, no final "/" otherwise.
  const std::string& Directory() const { return directory_; }
  /// Makes dir the list's and the process's current directory. A directory that cannot be
  /// entered raises scan::EInOutError, and the list stays where it was.
  void OpenDirectory(const std::string& dir);

  /// The volumes that Drive and SetDrive speak of, as the drive selector lists them.
  void SetVolumes(std::vector<std::string> paths);
  /// The volume that holds the current directory; "" when none does.
  std::string Drive() const;
  /// Opens the directory last opened on volume (at first its root) unless the list is on that
  /// volume already or volume is "".
  void SetDrive(const std::string& volume);

 signals:
  void DirectoryChanged();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OpenItem(const QListWidgetItem* item);
  void BuildList();
  void ShowCurrent();

  std::string directory_;
  std::vector<std::string> volume_paths_;
  std::map<std::string, std::string> last_opened_;  // by volume
};

}  // namespace ui
