#pragma once

#include <string>
#include <string_view>

namespace scan {

enum class Control {
  kLabel1,
  kLabel2,
  kLabel3,
  kLabel4,
  kLabel5,
  kLabel6,
  kLabel7,
  kDriveComboBox1,
  kButton1,
};

/// What a scan run needs of the window.
class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;

  /// Sets the caption of a label (kLabel1 .. kLabel7).
  virtual void SetText(Control label, std::string_view text) = 0;
  virtual void SetVisible(Control control, bool visible) = 0;
  /// Repaints the window before returning.
  virtual void RepaintNow() = 0;
  /// Called every few milliseconds while the run's end waits for the disk, the counters final: a
  /// window keeps answering its desktop, as its repaints do during the walk.
  virtual void WaitingForDisk() { RepaintNow(); }
  /// The directory list's current directory as a full path: "/" for the root, no final "/"
  /// otherwise. Bytes as the system spells the name.
  virtual std::string CurrentDirectory() const = 0;
  /// A modal warning box with a single "OK", centred on the screen.
  virtual void ShowWarning(std::string_view text) = 0;
};

}  // namespace scan
