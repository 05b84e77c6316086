#include "ui/label.h"

#include <QBackingStore>
#include <QEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "ui/digit_tiles.h"

namespace ui {

// The digits as the label lays them out and paints them, and what they were laid out for.
struct LabelDigits {
  QFont font;
  QPalette palette;
  QStyle* style = nullptr;
  Qt::Alignment alignment;
  int height = 0;
  qreal ratio = 1.0;
  DigitTiles tiles;

  const DigitGlyphs& Glyphs() const { return tiles.Glyphs(); }

  bool Fit(const Label& label, qreal label_ratio) const {
    return label.font() == font && label.palette() == palette && label.style() == style &&
           label.alignment() == alignment && label.height() == height && label_ratio == ratio;
  }
};

namespace {

bool IsNumber(const QString& text) {
  if (text.isEmpty() || text.size() > kLongestNumber) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// A plain QLabel set up as label is, painting text onto the parent's background.
class Model {
 public:
  Model(const Label& label, const QColor& background)
      : background_(background), height_(label.height()), ratio_(label.devicePixelRatioF()) {
    model_.setStyle(label.style());
    model_.setFont(label.font());
    model_.setPalette(label.palette());
    model_.setTextFormat(Qt::PlainText);
    model_.setAlignment(label.alignment());
  }

  QImage Blank(int width) const {
    QImage image(std::lround(width * ratio_), std::lround(height_ * ratio_), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    image.fill(background_);
    return image;
  }

  QImage Paint(const QString& text) {
    model_.setText(text);
    model_.resize(model_.fontMetrics().horizontalAdvance(text), height_);
    QImage image = Blank(model_.width());
    model_.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  }

 private:
  QLabel model_;
  QColor background_;
  int height_;
  qreal ratio_;
};

std::shared_ptr<const LabelDigits> LayOutDigits(const Label& label) {
  // Painting the background itself spares the parent's painting under the label: only a plain
  // one filled by the parent can be painted so.
  const QWidget* parent = label.parentWidget();
  const QBrush background = label.palette().brush(QPalette::Window);
  if (parent == nullptr || !parent->autoFillBackground() || !label.isEnabled() ||
      background.style() != Qt::SolidPattern ||
      parent->palette().brush(parent->backgroundRole()) != background) {
    return nullptr;
  }
  std::optional<DigitGlyphs> glyphs =
      DigitGlyphs::LayOut(label.font(), label.height(), background.color(),
                          label.palette().color(QPalette::WindowText));
  if (!glyphs) return nullptr;
  // And painted so, each digit in each place looks exactly as QLabel paints it.
  const QFontMetrics metrics(label.font());
  Model model(label, glyphs->background);
  QStringList checks = {QStringLiteral("0123456789"), QStringLiteral("9876543210"),
                        QStringLiteral("2147483647")};
  for (char16_t d = u'0'; d <= u'9'; ++d) checks.append(QString(kLongestNumber, d));
  for (const QString& check : checks) {
    const int width = glyphs->widths[static_cast<size_t>(check.size())];
    if (metrics.horizontalAdvance(check) != width) return nullptr;
    QImage ours = model.Blank(width);
    {
      QPainter painter(&ours);
      glyphs->Paint(painter, check, width);
    }
    if (ours != model.Paint(check)) return nullptr;
  }
  const qreal ratio = label.devicePixelRatioF();
  // Tiles are cut by whole device pixels.
  std::optional<DigitTiles::Starts> starts =
      ratio == 1.0 ? DigitTiles::PlaceStarts(*glyphs) : std::nullopt;
  return std::make_shared<const LabelDigits>(
      LabelDigits{label.font(), label.palette(), label.style(), label.alignment(), label.height(),
                  ratio, DigitTiles(*std::move(glyphs), starts)});
}

}  // namespace

std::shared_ptr<const LabelDigits> SharedDigits::For(const Label& label) {
  if (last_ != nullptr && last_->Fit(label, label.devicePixelRatioF())) return last_;
  std::shared_ptr<const LabelDigits> digits = LayOutDigits(label);
  if (digits != nullptr) last_ = digits;
  return digits;
}

Label::Label(const QString& text, SharedDigits& shared, QWidget* parent)
    : QLabel(text, parent), shared_(shared) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

Label::~Label() = default;

void Label::SetCaption(const QString& text) {
  const LabelDigits* digits = IsNumber(text) ? CurrentDigits() : nullptr;
  const int width = digits != nullptr ? digits->Glyphs().widths[static_cast<size_t>(text.size())]
                                      : fontMetrics().horizontalAdvance(text);
  const QString before = QLabel::text();
  if (digits != nullptr && width == this->width() && before.size() == text.size() &&
      IsNumber(before) && isVisible()) {
    // A counter going up mostly changes its last digits: only they are painted again, from the
    // one before the first that changed, whose edge a glyph may reach into.
    qsizetype first = 0;
    while (first < text.size() && before[first] == text[first]) ++first;
    if (first == text.size()) return;
    const bool blocked = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, blocked);
    const int left =
        first == 0 ? 0 : static_cast<int>(std::floor(digits->Glyphs().places[first - 1].x()));
    changed_ |= QRect(left, 0, width - left, height());
    return;
  }
  // Qt paints the whole label again.
  changed_ = QRect();
  setText(text);
  if (width != this->width()) resize(width, height());
}

bool Label::PaintsNumberFromLaidOutDigits() {
  return IsNumber(text()) && CurrentDigits() != nullptr;
}

void Label::LeaveChangeToQt() {
  update(changed_);
  changed_ = QRect();
}

void Label::PaintChange(QPaintDevice* device, QImage* image, std::optional<QPainter>& painter) {
  const DigitTiles& tiles = digits_->tiles;
  if (image != nullptr) {
    // The counters' usual way: ready-made pixels, no painting at all.
    last_change_copied_ = tiles.PutNumber(*image, pos(), text(), width(), changed_);
  } else {
    last_change_copied_ = false;
    if (!painter) painter.emplace(device);
    painter->save();
    painter->translate(pos());
    painter->setClipRect(changed_);
    tiles.Glyphs().Paint(*painter, text(), width());
    painter->restore();
  }
  changed_ = QRect();
}

const LabelDigits* Label::CurrentDigits() { return CurrentDigits(devicePixelRatioF()); }

const LabelDigits* Label::CurrentDigits(qreal ratio) {
  if (!digits_checked_ || (digits_ != nullptr && !digits_->Fit(*this, ratio))) {
    digits_ = shared_.For(*this);
    digits_checked_ = true;
    // The label then paints its background itself: the parent need not paint it first.
    setAttribute(Qt::WA_OpaquePaintEvent, digits_ != nullptr);
  }
  return digits_.get();
}

void Label::paintEvent(QPaintEvent* event) {
  const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
  const QString shown = text();
  const LabelDigits* digits = IsNumber(shown) ? CurrentDigits() : nullptr;
  if (digits == nullptr) {
    if (opaque) QPainter(this).fillRect(rect(), palette().brush(QPalette::Window));
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  digits->Glyphs().Paint(painter, shown, width());
}

void PaintChangedNumbers(QWidget& window, std::span<Label* const> labels) {
  QBackingStore* store = window.backingStore();
  QWindow* shown = window.windowHandle();
  const bool paintable =
      window.isWindow() && store != nullptr && shown != nullptr && shown->isExposed();
  std::optional<qreal> ratio;
  QRegion changed;
  for (Label* label : labels) {
    const QRect change = label->PendingChange();
    if (change.isEmpty()) continue;
    // Hidden since: Qt paints what is there now.
    if (!label->isVisible()) {
      label->LeaveChangeToQt();
      continue;
    }
    // The window's children are shown at its ratio.
    if (!ratio) ratio = window.devicePixelRatioF();
    // A label whose digits must be laid out anew (another screen, say) is painted by Qt.
    if (!paintable || label->parentWidget() != &window || !label->CanPaintChange(*ratio)) {
      label->LeaveChangeToQt();
      continue;
    }
    changed += change.translated(label->pos());
  }
  if (changed.isEmpty()) return;
  store->beginPaint(changed);
  QPaintDevice* device = store->paintDevice();
  QImage* image = device != nullptr && device->devType() == QInternal::Image
                      ? static_cast<QImage*>(device)
                      : nullptr;
  std::optional<QPainter> painter;
  for (Label* label : labels) {
    if (!label->PendingChange().isEmpty()) label->PaintChange(device, image, painter);
  }
  painter.reset();
  store->endPaint();
  store->flush(changed, shown);
}

void Label::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
      // Checked again at the next number.
      digits_.reset();
      digits_checked_ = false;
      setAttribute(Qt::WA_OpaquePaintEvent, false);
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace ui
