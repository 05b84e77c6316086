/*
 * Puts numbers into labels by copying ready-made digit tiles, and falls back to painting them as
 * text where tiles would not give the same pixels. LayOut accepts a font only if a digit's place
 * does not depend on the digits before it, and PlaceStarts finds the columns where neighbouring
 * places can be cut apart. PutNumber asks Exact for an atlas in the target's pixel format, which
 * Make draws and Prove checks before Copy may serve a label. The atlas is held for one format at a
 * time and changes inside const methods, so concurrent calls on one object need a lock.
 */
#include "ui/digit_tiles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <utility>

namespace ui {
namespace {

// The number may hold only the characters 0 to 9; anything else would index outside the tables.
size_t DigitAt(const QString& number, qsizetype k) {
  return static_cast<size_t>(number[k].unicode() - u'0');
}

// Each place has two tiles, because a number's last digit runs to the label's end and not to the
// next place's start. Place 2 has index 4 inside a number and 5 at its end.
size_t TileIndex(qsizetype place, bool last) {
  return static_cast<size_t>(place) * 2 + (last ? 1 : 0);
}

// The first and the last column that any digit painted in place reaches, in the label's columns
// (left of the label included). Bright on dark, so that the faintest edge shows.
std::pair<int, int> Reach(const DigitGlyphs& glyphs, qsizetype place) {
  const int margin = glyphs.height;  // glyphs reach out of the advance by less than a line height
  QImage image(glyphs.widths[kLongestNumber] + 2 * margin, glyphs.height, QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    // The painter lives in its own block so that it has finished before the pixels are read.
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.translate(margin, 0);
    for (quint32 glyph : glyphs.glyphs) {
      QGlyphRun one = glyphs.run;
      one.setGlyphIndexes({glyph});
      one.setPositions({glyphs.places[place]});
      painter.drawGlyphRun(QPointF(0, 0), one);
    }
  }
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(pixels[x]) | qGreen(pixels[x]) | qBlue(pixels[x])) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  // Back to label columns: with a margin of 16, image column 15 is column -1, just left of the
  // label.
  return {first - margin, last - margin};
}

}  // namespace

std::optional<DigitGlyphs> DigitGlyphs::LayOut(const QFont& font, int height,
                                               const QColor& background, const QColor& text) {
  const QString all = QStringLiteral("0123456789");
  QTextLayout layout(all, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) return std::nullopt;
  // Wide enough to keep all ten digits on one line.
  line.setLineWidth(1e6);
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  // Glyph d must belong to digit d. Several runs, as when digits come from different fonts, or a
  // glyph count other than ten would break that.
  if (runs.size() != 1 || runs[0].glyphIndexes().size() != all.size()) return std::nullopt;

  DigitGlyphs digits;
  digits.run = runs[0];
  digits.places = runs[0].positions();
  for (size_t d = 0; d < 10; ++d) digits.glyphs[d] = runs[0].glyphIndexes()[d];
  digits.height = height;
  digits.background = background;
  digits.text = text;
  // Every digit has the same advance, and no two are kerned: a number's width and places then
  // depend on its length alone.
  const QFontMetrics metrics(font);
  digits.widths[0] = 0;
  for (int n = 1; n <= kLongestNumber; ++n) {
    digits.widths[static_cast<size_t>(n)] = metrics.horizontalAdvance(QString(n, u'0'));
    // Each length is tried with every digit repeated: if "111" is narrower than "000", places
    // would depend on the digits and the font is refused.
    for (char16_t d = u'1'; d <= u'9'; ++d) {
      if (metrics.horizontalAdvance(QString(n, d)) != digits.widths[static_cast<size_t>(n)])
        return std::nullopt;
    }
  }
  return digits;
}

void DigitGlyphs::Paint(QPainter& painter, const QString& number, int width) const {
  QList<quint32> indexes(number.size());
  for (qsizetype k = 0; k < number.size(); ++k) indexes[k] = glyphs[DigitAt(number, k)];
  Draw(painter, indexes, 0, QRect(0, 0, width, height));
}

// The first glyph takes the position of the given place, so a single digit drawn with place 3
// stands exactly where it would as the fourth digit of a number. The place plus the glyph count
// must not exceed the ten stored positions.
void DigitGlyphs::Draw(QPainter& painter, const QList<quint32>& indexes, qsizetype place,
                       const QRect& area) const {
  painter.fillRect(area, background);
  QGlyphRun shown = run;
  shown.setGlyphIndexes(indexes);
  shown.setPositions(places.sliced(place, indexes.size()));
  painter.setPen(text);
  painter.drawGlyphRun(QPointF(0, 0), shown);
}

// Gives the first column of each place, or nothing if neighbours share a column. If the first
// place reaches column 7, the second may start at 8, but a start at 7 refuses the font, since a
// cut there would lose part of a digit.
std::optional<DigitTiles::Starts> DigitTiles::PlaceStarts(const DigitGlyphs& glyphs) {
  Starts starts{};
  // The first start stays 0: whatever reaches left of the label is cut off there anyway.
  int reached = Reach(glyphs, 0).second;
  for (size_t k = 1; k < starts.size(); ++k) {
    auto [first, last] = Reach(glyphs, static_cast<qsizetype>(k));
    // The place must begin after the digits before it end, and a number ending there must
    // still have columns of its own.
    if (first <= reached || first <= starts[k - 1] || first >= glyphs.widths[k + 1]) {
      return std::nullopt;
    }
    starts[k] = first;
    reached = last;
  }
  if (starts[0] >= glyphs.widths[1]) return std::nullopt;
  return starts;
}

DigitTiles::DigitTiles(DigitGlyphs glyphs, std::optional<Starts> starts)
    : glyphs_(std::move(glyphs)), starts_(starts) {}

// The part is in the label's own coordinates and the origin places the label in the target.
// Returns true if tiles were copied, false if the number was painted.
bool DigitTiles::PutNumber(QImage& target, QPoint origin, const QString& number, int width,
                           const QRect& part) const {
  // Copy writes straight into the image's memory without clipping to it, so the part must lie
  // wholly inside. Testing this first also avoids building an atlas for nothing.
  if (target.rect().contains(part.translated(origin)) && Exact(target.format())) {
    Copy(target, origin, number, part);
    return true;
  }
  QPainter painter(&target);
  painter.translate(origin);
  // Set after the translation, so the clip is in label coordinates like the part.
  painter.setClipRect(part);
  glyphs_.Paint(painter, number, width);
  return false;
}

bool DigitTiles::Exact(QImage::Format format) const {
  // The format is recorded before the attempt and kept when it fails, so a refused format is not
  // tried again at each call; the null image marks the refusal.
  if (atlas_.format != format) {
    atlas_ = Atlas();
    atlas_.format = format;
    if (!Make() || !Prove()) atlas_.image = QImage();
  }
  return !atlas_.image.isNull();
}

// Needs an atlas that Make has filled, in the target's format, since pixels are moved as plain
// bytes.
void DigitTiles::Copy(QImage& target, QPoint origin, const QString& number,
                      const QRect& part) const {
  const qsizetype n = number.size();
  const int bytes = target.depth() / 8;
  uchar* to_bits = target.bits();
  const qsizetype to_line = target.bytesPerLine();
  const uchar* from_bits = atlas_.image.constBits();
  const qsizetype from_line = atlas_.image.bytesPerLine();
  const int height = glyphs_.height;
  // QRect's bottom and right are the last row and column inside, hence the added 1 for exclusive
  // bounds.
  const int top = std::max(part.top(), 0), bottom = std::min(part.bottom() + 1, height);
  for (qsizetype k = 0; k < n; ++k) {
    const bool last = k + 1 == n;
    const int left = (*starts_)[static_cast<size_t>(k)];
    const int right =
        last ? glyphs_.widths[static_cast<size_t>(n)] : (*starts_)[static_cast<size_t>(k + 1)];
    // Only the columns common to this digit's tile and the requested part are copied.
    const int from = std::max(left, part.left()), to = std::min(right, part.right() + 1);
    if (from >= to) continue;
    // Digits are stacked down the atlas: with a height of 16, digit 3 begins at row 48. Within the
    // row, the tile's offset is moved on by the columns cut at its left.
    const uchar* source = from_bits +
                          static_cast<qsizetype>(DigitAt(number, k)) * height * from_line +
                          (atlas_.x[TileIndex(k, last)] + from - left) * bytes;
    uchar* target_row = to_bits + (origin.y() + top) * to_line + (origin.x() + from) * bytes;
    for (int y = top; y < bottom; ++y) {
      std::memcpy(target_row, source + y * from_line, static_cast<size_t>((to - from) * bytes));
      target_row += to_line;
    }
  }
}

bool DigitTiles::Make() const {
  const QImage probe(1, 1, atlas_.format);
  // Byte copies need pixels of whole bytes, so one-bit formats, for example, are left to the
  // painter.
  if (!starts_ || probe.depth() < 8 || probe.depth() % 8 != 0) return false;
  // A tile's columns in the label, by place and whether it ends the number.
  auto columns = [this](qsizetype place, bool last) {
    const int left = (*starts_)[static_cast<size_t>(place)];
    // The longest number's last place has no successor, so both its tiles end at the full width.
    const int right = last || place + 1 == kLongestNumber
                          ? glyphs_.widths[static_cast<size_t>(place + 1)]
                          : (*starts_)[static_cast<size_t>(place + 1)];
    return std::pair(left, right);
  };
  int row_width = 0;
  for (qsizetype k = 0; k < kLongestNumber; ++k) {
    for (bool last : {false, true}) {
      // Tiles lie side by side: if place 0 takes 9 columns inside a number and 8 at its end, its
      // tiles begin at 0 and 9, and place 1 follows at 17.
      atlas_.x[TileIndex(k, last)] = row_width;
      const auto [left, right] = columns(k, last);
      row_width += right - left;
    }
  }
  const int height = glyphs_.height;
  atlas_.image = QImage(row_width, 10 * height, atlas_.format);
  QPainter painter(&atlas_.image);
  for (size_t d = 0; d < 10; ++d) {
    for (qsizetype k = 0; k < kLongestNumber; ++k) {
      for (bool last : {false, true}) {
        // The digit as painted in a label, moved by whole pixels to its tile and cut there.
        const auto [left, right] = columns(k, last);
        const QPoint shift(atlas_.x[TileIndex(k, last)] - left, static_cast<int>(d) * height);
        const QRect area(left, 0, right - left, height);
        // The clip is set before the shift and so is in atlas coordinates; without it a glyph's
        // edge could spill into the neighbouring tile.
        painter.setClipRect(area.translated(shift));
        painter.save();
        painter.translate(shift);
        glyphs_.Draw(painter, {glyphs_.glyphs[d]}, k, area);
        painter.restore();
      }
    }
  }
  return true;
}

// Every digit in every place, inside a number and ending it, pieced from tiles and painted whole
// in a label, must be the same pixels.
bool DigitTiles::Prove() const {
  constexpr int kNumbers = kLongestNumber * 10;
  auto number = [](int i) {
    // Ten numbers for each length, their digits counting up from d and wrapping after 9: 23 gives
    // "345" and 29 gives "901".
    const int n = i / 10 + 1, d = i % 10;
    QString digits(n, u'0');
    for (int k = 0; k < n; ++k) digits[k] = QChar(u'0' + (d + k) % 10);
    return digits;
  };
  const int height = glyphs_.height;
  QImage whole(glyphs_.widths[kLongestNumber], kNumbers * height, atlas_.format);
  QImage pieced(whole.size(), atlas_.format);
  // Both images start in the same colour, so a pixel that only one method touches shows up as a
  // difference.
  whole.fill(Qt::magenta);
  pieced.fill(Qt::magenta);
  {
    QPainter painter(&whole);
    for (int i = 0; i < kNumbers; ++i) {
      const QString shown = number(i);
      const QRect label(0, i * height, glyphs_.widths[static_cast<size_t>(shown.size())], height);
      painter.setClipRect(label);
      painter.save();
      painter.translate(label.topLeft());
      glyphs_.Paint(painter, shown, label.width());
      painter.restore();
    }
  }
  for (int i = 0; i < kNumbers; ++i) {
    // The part spans the widest label even for short numbers; Copy must stop at the number's own
    // width, which the comparison checks too.
    Copy(pieced, QPoint(0, i * height), number(i),
         QRect(0, 0, glyphs_.widths[kLongestNumber], height));
  }
  return pieced == whole;
}

}  // namespace ui
