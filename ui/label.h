#pragma once

// The window's labels: plain text from the top left, as wide as their text.

#include <QLabel>
#include <memory>
#include <optional>
#include <span>

class QPainter;

namespace ui {

class Label;
struct LabelDigits;

/// The digits laid out for the labels of one window, which look alike: laid out once for all of
/// them, and again when a label no longer fits them. The window owns it; its labels use it.
class SharedDigits {
 public:
  /// The digits for label as it is now; null when its numbers must be painted by QLabel.
  std::shared_ptr<const LabelDigits> For(const Label& label);

 private:
  std::shared_ptr<const LabelDigits> last_;
};

/// A label that sizes itself to its text and grows to the right. A run sets its counters after
/// every directory entry, so a number is painted from glyphs laid out once, not laid out anew each
/// time; where that would not give the very same pixels and width (digits of uneven advance or
/// kerned, a patterned background, a greyed-out label) every text is painted as QLabel paints it.
class Label : public QLabel {
 public:
  /// Its digits come from shared, which must outlive it.
  Label(const QString& text, SharedDigits& shared, QWidget* parent);
  ~Label() override;

  /// Sets the text and fits the width to it. A number that changes within its width is left for
  /// PaintChangedNumbers: Qt is not asked to paint it.
  void SetCaption(const QString& text);

  /// Whether the number shown is painted from the glyphs laid out once (for the tests).
  bool PaintsNumberFromLaidOutDigits();

  /// Whether the last number changed within its width went to the screen as ready-made pixels
  /// (for the tests).
  bool LastChangeCopied() const { return last_change_copied_; }

  /// Where the number changed within its width since it was last painted, in the label; empty
  /// when nowhere.
  QRect PendingChange() const { return changed_; }
  /// Forgets the pending change, leaving it to Qt's painting if the label is shown.
  void LeaveChangeToQt();
  /// Whether the pending change can be painted by PaintChange in a window shown at ratio device
  /// pixels a pixel.
  bool CanPaintChange(qreal ratio) { return CurrentDigits(ratio) != nullptr; }
  /// Paints the pending change at the label's place in device, the window's backing store (image
  /// when that is an image; painter opened on device when needed), and forgets it.
  void PaintChange(QPaintDevice* device, QImage* image, std::optional<QPainter>& painter);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The digits laid out for the label as it is now; null when numbers must be painted by QLabel.
  const LabelDigits* CurrentDigits();
  // The same, for a label shown at ratio device pixels a pixel.
  const LabelDigits* CurrentDigits(qreal ratio);

  SharedDigits& shared_;
  // Where a number changed within its width since it was last painted, in the label; empty when
  // nowhere.
  QRect changed_;
  bool last_change_copied_ = false;

  std::shared_ptr<const LabelDigits> digits_;
  bool digits_checked_ = false;
};

/// Puts the numbers changed in labels, children of window, on the screen before returning: copied
/// from ready-made digits (or painted) straight into the window's backing store and flushed as
/// one region, without Qt's repaint of each widget. Where the window cannot be painted now, they
/// are left to Qt's painting.
void PaintChangedNumbers(QWidget& window, std::span<Label* const> labels);

}  // namespace ui
