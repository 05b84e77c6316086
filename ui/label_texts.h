#pragma once

// What both windows keep of their seven labels for the status display: which label a control of
// the display is, and the text each was last given.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "scan/run/status_display.h"
#include "ui/window_design.h"

namespace ui {

/// The bytes each label was last given, so that a counter set to its old value costs nothing:
/// the window changes a label only where Set says so. Each label starts with its own name.
class LabelTexts {
 public:
  LabelTexts();

  /// The label a control of the status display is: its index in kLabels; none for the drive
  /// selector and the button.
  static std::optional<size_t> IndexOf(scan::Control control);

  /// Gives control's label text: its index when that changes what the label shows; none when it
  /// shows text already, or control is no label.
  std::optional<size_t> Set(scan::Control control, std::string_view text);

  const std::string& Text(size_t index) const { return texts_[index]; }

 private:
  std::array<std::string, kLabels.size()> texts_;
};

}  // namespace ui
