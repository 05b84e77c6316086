// The labels' texts both windows keep: a label is changed only when its text changes, and only
// the status display's labels are labels.

#include "ui/label_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using scan::Control;

TEST(LabelTextsTest, EachLabelIsChangedOnlyWhenItsTextChanges) {
  ui::LabelTexts texts;
  for (size_t i = 0; i < ui::kLabels.size(); ++i) {
    EXPECT_EQ(texts.Text(i), ui::kLabels[i].name);
  }
  struct Step {
    Control control;
    std::string text;
    std::optional<size_t> changed;  // the label to change
  } steps[] = {
      {Control::kLabel1, "Label1", std::nullopt},  // its name, as it starts
      {Control::kLabel1, "Analyse en cours ..", 0},
      {Control::kLabel5, "0", 4},
      {Control::kLabel4, "0", 3},  // another label's text does not count
      {Control::kLabel5, "0", std::nullopt},
      {Control::kLabel5, "1", 4},
      {Control::kLabel7, "", 6},
      {Control::kLabel7, "", std::nullopt},
      {Control::kLabel2, "Label3", 1},
      {Control::kLabel3, "Label3", std::nullopt},
      {Control::kLabel6, "modifier", 5},
      {Control::kDriveComboBox1, "C:", std::nullopt},
      {Control::kButton1, "Lancer", std::nullopt},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(texts.Set(step.control, step.text), step.changed);
    if (step.changed) {
      EXPECT_EQ(ui::LabelTexts::IndexOf(step.control), step.changed);
      EXPECT_EQ(texts.Text(*step.changed), step.text);
    }
  }
  EXPECT_EQ(texts.Text(4), "1");
  EXPECT_EQ(ui::LabelTexts::IndexOf(Control::kDriveComboBox1), std::nullopt);
  EXPECT_EQ(ui::LabelTexts::IndexOf(Control::kButton1), std::nullopt);
}

}  // namespace
