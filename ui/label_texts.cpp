#include "ui/label_texts.h"

namespace ui {

LabelTexts::LabelTexts() {
  for (size_t i = 0; i < texts_.size(); ++i) texts_[i] = kLabels[i].name;
}

std::optional<size_t> LabelTexts::IndexOf(scan::Control control) {
  switch (control) {
    case scan::Control::kLabel1:
    case scan::Control::kLabel2:
    case scan::Control::kLabel3:
    case scan::Control::kLabel4:
    case scan::Control::kLabel5:
    case scan::Control::kLabel6:
    case scan::Control::kLabel7:
      return static_cast<size_t>(static_cast<int>(control) -
                                 static_cast<int>(scan::Control::kLabel1));
    case scan::Control::kDriveComboBox1:
    case scan::Control::kButton1:
      break;
  }
  return std::nullopt;
}

std::optional<size_t> LabelTexts::Set(scan::Control control, std::string_view text) {
  const std::optional<size_t> index = IndexOf(control);
  if (!index || texts_[*index] == text) return std::nullopt;
  texts_[*index].assign(text);
  return index;
}

}  // namespace ui
