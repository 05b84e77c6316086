#pragma once

// The window's labels: plain text from the top left, as wide as their text.

#include <QLabel>
#include <memory>

namespace ui {

/// A label that sizes itself to its text and grows to the right. A run sets its counters after
/// every directory entry, so a number is painted from glyphs laid out once, not laid out anew each
/// time; where that would not give the very same pixels and width (digits of uneven advance or
/// kerned, a patterned background, a greyed-out label) every text is painted as QLabel paints it.
class Label : public QLabel {
 public:
  Label(const QString& text, QWidget* parent);
  ~Label() override;

  /// Sets the text and fits the width to it.
  void SetCaption(const QString& text);

  /// Whether the number shown is painted from the glyphs laid out once (for the tests).
  bool PaintsNumberFromLaidOutDigits();

  struct Digits;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The digits laid out for the label as it is now; null when numbers must be painted by QLabel.
  const Digits* CurrentDigits();

  std::shared_ptr<const Digits> digits_;
  bool digits_checked_ = false;
};

}  // namespace ui
