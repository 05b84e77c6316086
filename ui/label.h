#pragma once

// The window's labels: plain text from the top left, as wide as their text.

#include <QLabel>
#include <memory>
#include <span>

namespace ui {

/// A label that sizes itself to its text and grows to the right. A run sets its counters after
/// every directory entry, so a number is painted from glyphs laid out once, not laid out anew each
/// time; where that would not give the very same pixels and width (digits of uneven advance or
/// kerned, a patterned background, a greyed-out label) every text is painted as QLabel paints it.
class Label : public QLabel {
 public:
  Label(const QString& text, QWidget* parent);
  ~Label() override;

  /// Sets the text and fits the width to it. A number that changes within its width is left for
  /// PaintChangedNumbers: Qt is not asked to paint it.
  void SetCaption(const QString& text);

  /// Whether the number shown is painted from the glyphs laid out once (for the tests).
  bool PaintsNumberFromLaidOutDigits();

  /// Whether the last number changed within its width went to the screen as ready-made pixels
  /// (for the tests).
  bool LastChangeCopied() const { return last_change_copied_; }

  struct Digits;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend void PaintChangedNumbers(QWidget& window, std::span<Label* const> labels);

  // The digits laid out for the label as it is now; null when numbers must be painted by QLabel.
  const Digits* CurrentDigits();
  // The same, for a label shown at ratio device pixels a pixel.
  const Digits* CurrentDigits(qreal ratio);

  // Where a number changed within its width since it was last painted, in the label; empty when
  // nowhere.
  QRect changed_;
  bool last_change_copied_ = false;

  std::shared_ptr<const Digits> digits_;
  bool digits_checked_ = false;
};

/// Puts the numbers changed in labels, children of window, on the screen before returning: copied
/// from ready-made digits (or painted) straight into the window's backing store and flushed as
/// one region, without Qt's repaint of each widget. Where the window cannot be painted now, they
/// are left to Qt's painting.
void PaintChangedNumbers(QWidget& window, std::span<Label* const> labels);

}  // namespace ui
