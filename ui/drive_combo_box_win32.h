#pragma once

// The drive selector on Win32 controls: the twin of drive_combo_box.h.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace ui {

/// One drive as the selector shows it.
struct DriveItem {
  char letter;  // 'a' .. 'z'
  UINT type;    // DRIVE_FIXED, DRIVE_REMOTE, ... as GetDriveType gives it
  std::string text;
};

/// The selector's text for a drive: "c: [label]" with the label in lower case, "c: []" when the
/// volume cannot be read (label none); a network drive's share path in lower case
/// ("z: \\serveur\musique"); a removable drive by its letter alone ("a:").
std::string DriveText(char letter, UINT type, const std::optional<std::string>& label,
                      const std::string& share);

/// The system's drives a to z.
std::vector<DriveItem> SystemDrives();

/// An owner-drawn combo box of the system's drives, each with the system's picture for its type.
/// It starts on the drive of the process's current directory.
class DriveComboBox {
 public:
  DriveComboBox() = default;
  DriveComboBox(const DriveComboBox&) = delete;
  DriveComboBox& operator=(const DriveComboBox&) = delete;
  ~DriveComboBox();

  void Create(HWND parent, int id, const RECT& place, int item_height, HFONT font);
  HWND handle() const { return handle_; }
  /// Places the box again, for another resolution.
  void Rescale(const RECT& place, int item_height, HFONT font);

  /// The chosen drive's letter, lower case; 0 when none is chosen.
  char Drive() const;
  const std::vector<DriveItem>& Drives() const { return drives_; }

  /// WM_DRAWITEM for this control, sent to its parent.
  void DrawItem(const DRAWITEMSTRUCT& item) const;

 private:
  void Fit(const RECT& place, int item_height, HFONT font);

  HWND handle_ = nullptr;
  int icon_size_ = 16;
  std::vector<DriveItem> drives_;
  std::vector<HICON> icons_;  // one a drive, owned
};

}  // namespace ui
